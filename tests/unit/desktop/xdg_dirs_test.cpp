// XDG configuration folder, user-dirs.dirs and the download folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "desktop/xdg_dirs.h"
#include "temp_folder.h"

namespace pelorin::desktop {
namespace {

// A `home` of nullopt stands for no known home folder. An `expected` of nullopt means the key was
// not found or its value was rejected.
struct LookupCase {
    const char* name;
    const char* file;
    const char* key;
    std::optional<std::string> home;
    std::optional<std::string> expected;
};

TEST(FindUserDirectory, ReadsTheConventionsLines) {
    // The key is given without its `XDG_` prefix and `_DIR` suffix. For example, "DOWNLOAD"
    // matches XDG_DOWNLOAD_DIR but not XDG_DOWNLOADS_DIR. Values must be quoted and either
    // absolute or start with `$HOME` followed by a slash or the closing quote. Matching is
    // case-sensitive, blanks around the key and the `=` are allowed, and when a key appears twice
    // the later line wins.
    const std::array<LookupCase, 19> cases{{
        {"relative to home", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "DOWNLOAD", "/home/u",
         "/home/u/Downloads"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "DOWNLOAD", "/home/u", "/srv/dl"},
        {"home and a slash", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "DOWNLOAD", "/home/u", "/home/u/"},
        {"home itself", "XDG_DESKTOP_DIR=\"$HOME\"\n", "DESKTOP", "/home/u", "/home/u"},
        {"home itself, blanks around", " XDG_DESKTOP_DIR = \"$HOME\" \n", "DESKTOP", "/home/u",
         "/home/u"},
        {"home itself without a home", "XDG_DESKTOP_DIR=\"$HOME\"\n", "DESKTOP", std::nullopt,
         std::nullopt},
        {"blanks around key and value", "  \tXDG_DOWNLOAD_DIR \t= \"$HOME/D l\"\n", "DOWNLOAD",
         "/home/u", "/home/u/D l"},
        {"comments and other keys",
         "# XDG_DOWNLOAD_DIR=\"/no\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n",
         "DOWNLOAD", "/home/u", "/home/u/Dl"},
        {"last line wins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "DOWNLOAD",
         "/home/u", "/b"},
        {"backslash escapes", "XDG_DOWNLOAD_DIR=\"/a\\\"b\\\\c\"\n", "DOWNLOAD", "/home/u",
         "/a\"b\\c"},
        {"no final newline", "XDG_DOWNLOAD_DIR=\"/x\"", "DOWNLOAD", "/home/u", "/x"},
        {"other name only", "XDG_DOWNLOADS_DIR=\"/x\"\nXDG_DESKTOP_DIR=\"/y\"\n", "DOWNLOAD",
         "/home/u", std::nullopt},
        {"unquoted value", "XDG_DOWNLOAD_DIR=/x\n", "DOWNLOAD", "/home/u", std::nullopt},
        {"relative value", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", "DOWNLOAD", "/home/u", std::nullopt},
        {"$HOME without slash", "XDG_DOWNLOAD_DIR=\"$HOMEDownloads\"\n", "DOWNLOAD", "/home/u",
         std::nullopt},
        {"lower-case key", "xdg_download_dir=\"/x\"\n", "DOWNLOAD", "/home/u", std::nullopt},
        {"home-relative without a home", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", "DOWNLOAD",
         std::nullopt, std::nullopt},
        {"absolute without a home", "XDG_DOWNLOAD_DIR=\"/x\"\n", "DOWNLOAD", std::nullopt, "/x"},
        {"empty file", "", "DOWNLOAD", "/home/u", std::nullopt},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Turns the owned optional string into a view into `c.home`, which lives for the whole
        // loop body and so outlives the call.
        const auto home = c.home ? std::optional<std::string_view>(*c.home) : std::nullopt;
        EXPECT_EQ(find_user_directory(c.file, c.key, home), c.expected);
    }
}

// Fixture that gives each test a fresh temporary folder to use as HOME. `write` creates the parent
// folders first, so files can be placed at any depth.
class TemporaryHome : public ::testing::Test {
protected:
    void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    test_support::TempFolder m_temp{"pelorin-xdg"};
    // Declared after `m_temp`, so members are initialized in the right order and the temporary
    // folder exists when its path is read.
    std::filesystem::path m_home{m_temp.path()};
};

// Each getter uses its variable as-is when it is absolute. A relative or empty value falls back to
// HOME plus a fixed suffix. For example, HOME=/h with XDG_DATA_HOME=rel/x gives /h/.local/share.
TEST(BaseDirectories, VariableWhenAbsoluteElseUnderHome) {
    using Getter = std::optional<std::string> (*)(const Environment&);
    struct Case {
        const char* name;
        Getter get;
        const char* variable;
        const char* under_home;
    };
    const std::array<Case, 4> folders{{
        {"config", &config_home, "XDG_CONFIG_HOME", "/h/.config"},
        {"data", &data_home, "XDG_DATA_HOME", "/h/.local/share"},
        {"cache", &cache_home, "XDG_CACHE_HOME", "/h/.cache"},
        {"bin", &bin_home, "XDG_BIN_HOME", "/h/.local/bin"},
    }};
    for (const auto& f : folders) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.get(Environment::from({{"HOME", "/h"}})), f.under_home);
        EXPECT_EQ(f.get(Environment::from({{"HOME", "/h"}, {f.variable, "/abs/x"}})), "/abs/x");
        EXPECT_EQ(f.get(Environment::from({{"HOME", "/h"}, {f.variable, "rel/x"}})), f.under_home);
        EXPECT_EQ(f.get(Environment::from({{"HOME", "/h"}, {f.variable, ""}})), f.under_home);
    }
}

// Unlike the base folders, the runtime folder has no fallback under HOME. Only an absolute
// XDG_RUNTIME_DIR is accepted, and otherwise the result is nullopt.
TEST(RuntimeDirectory, OnlyAnAbsoluteVariable) {
    EXPECT_EQ(runtime_dir(Environment::from({{"XDG_RUNTIME_DIR", "/run/user/1"}})), "/run/user/1");
    EXPECT_EQ(runtime_dir(Environment::from({{"XDG_RUNTIME_DIR", "run/user/1"}})), std::nullopt);
    EXPECT_EQ(runtime_dir(Environment::from({{"XDG_RUNTIME_DIR", ""}})), std::nullopt);
    EXPECT_EQ(runtime_dir(Environment::from({{"HOME", "/h"}})), std::nullopt);
}

// Single-folder variables are accepted whole or rejected. List variables are filtered entry by
// entry. For example, "rel:/usr/share:share::/opt/share:" drops the relative and empty entries and
// leaves "/usr/share:/opt/share". A list with no absolute entry left gives nullopt.
TEST(InvalidBaseDirectories, RelativeFoldersAreDropped) {
    struct Case {
        const char* variable;
        const char* value;
        std::optional<std::string> kept;
    };
    const std::array<Case, 15> cases{{
        {"XDG_DATA_HOME", "/home/u/data", "/home/u/data"},
        {"XDG_DATA_HOME", "reldata", std::nullopt},
        {"XDG_DATA_HOME", "./data", std::nullopt},
        {"XDG_DATA_HOME", "~/data", std::nullopt},
        {"XDG_DATA_HOME", "", std::nullopt},
        // A one-folder variable is one path, colons and all.
        {"XDG_CACHE_HOME", "/c:rel", "/c:rel"},
        {"XDG_CONFIG_HOME", "cfg", std::nullopt},
        {"XDG_STATE_HOME", "state/", std::nullopt},
        {"XDG_RUNTIME_DIR", "run", std::nullopt},
        {"XDG_RUNTIME_DIR", "/run/user/1000", "/run/user/1000"},
        // Lists keep their absolute entries in order, untouched when all are.
        {"XDG_DATA_DIRS", "/usr/local/share/:/usr/share//:/usr/share/",
         "/usr/local/share/:/usr/share//:/usr/share/"},
        {"XDG_DATA_DIRS", "rel:/usr/share:share::/opt/share:", "/usr/share:/opt/share"},
        {"XDG_DATA_DIRS", "rel:share", std::nullopt},
        {"XDG_CONFIG_DIRS", ":", std::nullopt},
        {"XDG_CONFIG_DIRS", "etc/xdg:/etc/xdg", "/etc/xdg"},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        EXPECT_EQ(valid_base_directory_value(c.variable, c.value), c.kept);
    }
}

// This works on the real process environment: a rejected single value is unset, a list is
// rewritten to its absolute entries, a valid value stays, and a variable that was unset remains
// unset.
TEST(InvalidBaseDirectories, TheProcessEnvironmentKeepsOnlyAbsoluteFolders) {
    ASSERT_EQ(::setenv("XDG_DATA_HOME", "reldata", 1), 0);
    ASSERT_EQ(::setenv("XDG_CACHE_HOME", "/abs/cache", 1), 0);
    ASSERT_EQ(::setenv("XDG_DATA_DIRS", "share:/usr/share", 1), 0);
    ASSERT_EQ(::unsetenv("XDG_CONFIG_HOME"), 0);
    drop_invalid_base_directories();
    EXPECT_EQ(std::getenv("XDG_DATA_HOME"), nullptr);
    EXPECT_STREQ(std::getenv("XDG_CACHE_HOME"), "/abs/cache");
    EXPECT_STREQ(std::getenv("XDG_DATA_DIRS"), "/usr/share");
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), nullptr);
}

TEST_F(TemporaryHome, UserDirectoryComesFromTheConfigFolder) {
    const std::string home = m_home.string();
    write(m_home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Hier\"\n");
    write(m_home / "other" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/elsewhere\"\n");
    // With XDG_CONFIG_HOME unset the file comes from HOME/.config, and setting XDG_CONFIG_HOME
    // redirects the lookup to the other file. A key missing from the file and a home with no file
    // both give nullopt.
    EXPECT_EQ(user_directory(Environment::from({{"HOME", home}}), "DOWNLOAD"), home + "/Hier");
    EXPECT_EQ(
        user_directory(Environment::from({{"HOME", home}, {"XDG_CONFIG_HOME", home + "/other"}}),
                       "DOWNLOAD"),
        "/elsewhere");
    EXPECT_EQ(user_directory(Environment::from({{"HOME", home}}), "MUSIC"), std::nullopt);
    EXPECT_EQ(user_directory(Environment::from({{"HOME", home + "/nowhere"}}), "DOWNLOAD"),
              std::nullopt);
}

TEST_F(TemporaryHome, DownloadFolderFallsBackToTheCurrentDirectory) {
    const std::string home = m_home.string();
    const auto env = Environment::from({{"HOME", home}});
    // The old working folder is saved and restored before any ASSERT, since a failed ASSERT
    // returns early and would otherwise leave the process inside the temporary folder for later
    // tests.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_home);
    const auto without_file = download_directory(env);
    write(m_home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    const auto with_file = download_directory(env);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(without_file);
    // With no user-dirs.dirs the fallback is the current folder in resolved form, so the check
    // compares against the canonical home path, which may differ from `home` if the temporary
    // folder sits behind a symlink.
    EXPECT_EQ(*without_file, std::filesystem::canonical(m_home).string());
    ASSERT_TRUE(with_file);
    EXPECT_EQ(*with_file, home + "/Downloads");
}

TEST_F(TemporaryHome, UnreadableCurrentDirectoryIsAnError) {
    const auto cwd = std::filesystem::current_path();
    const auto gone = m_home / "gone";
    // The working folder is removed while the process is inside it, so reading the current folder
    // fails with ENOENT. The result must be that error, not a fallback path.
    std::filesystem::create_directories(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    const auto result = download_directory(Environment::from({{"HOME", m_home.string()}}));
    std::filesystem::current_path(cwd);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "failed to read current dir: No such file or directory");
}

}  // namespace
}  // namespace pelorin::desktop
