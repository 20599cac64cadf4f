/*
 * Tests the path commands. Pure text helpers join, normalise, resolve and split paths, and a
 * folder number is decoded from command arguments. resolve_directory maps each of the 23 folder
 * numbers to a path from the environment, a user-dirs.dirs file and the program's location.
 * resource_directory and resolve_external_bin place files relative to the program. Results are
 * checked through Answer and expect_answer, which compare either the value or the error message.
 * Each ResolveDirectory test builds a private home folder, changes m_context as needed and then
 * resolves, and the folder is removed afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/path_commands.h"

namespace pelorin::commands {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// An answer: the text, or the error's text.
struct Answer {
    // Set means success is expected; error is read only when text is empty.
    std::optional<std::string> text;
    std::string error;
};
Answer ok(std::string text) { return {std::move(text), {}}; }
Answer fails(std::string error) { return {std::nullopt, std::move(error)}; }

// The fatal assertions return only from this helper, so inside a loop the remaining rows still run
// after one fails.
void expect_answer(const Result<std::string>& got, const Answer& expected) {
    if (expected.text) {
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(*got, *expected.text);
    } else {
        ASSERT_FALSE(got.has_value()) << *got;
        EXPECT_EQ(got.error().message, expected.error);
    }
}

// Empty parts are skipped, and no parts or only "" give ".". A ".." that would climb above a
// relative start is dropped ({"..", "a"} gives "a"), and a later absolute part is appended rather
// than restarting ({"/a/b", "/c"} gives "/a/b/c").
TEST(PathText, JoinNormalisesWithoutClimbingAboveTheStart) {
    struct Row {
        Paths paths;
        std::string_view expected;
    };
    const std::array rows{
        Row{{"a", "", "b"}, "a/b"},
        Row{{}, "."},
        Row{{""}, "."},
        Row{{"/a", "../b"}, "/b"},
        Row{{"a", "..", ".."}, "."},
        Row{{"..", "a"}, "a"},
        Row{{"/", "a"}, "/a"},
        Row{{"a/", "b/"}, "a/b"},
        Row{{"/a/b", "/c"}, "/a/b/c"},
        Row{{"./a", "./b"}, "a/b"},
        Row{{"a//b", "c"}, "a/b/c"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.paths));
        EXPECT_EQ(join_paths(row.paths), row.expected);
    }
}

// Unlike join_paths, a relative path that cancels out completely gives "" ("a/.." and "a/../"),
// while empty input gives "."; a leading ".." is dropped once something follows it ("../a" gives
// "a").
TEST(PathText, NormalizeKeepsOneTrailingSeparator) {
    struct Row {
        std::string_view path;
        std::string_view expected;
    };
    constexpr std::array rows{
        Row{"", "."},
        Row{".", "."},
        Row{"..", ".."},
        Row{"a/b/../c/", "a/c/"},
        Row{"../a", "a"},
        Row{"a/..", ""},
        Row{"a/./b", "a/b"},
        Row{"//a//b/", "/a/b/"},
        Row{"/../a", "/a"},
        Row{"/a/b/..", "/a"},
        // A trailing separator neither doubles the root nor makes a relative path the root.
        Row{"/", "/"},
        Row{"./", "./"},
        Row{"../", "../"},
        Row{"a/../", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(normalize_path(row.path), row.expected);
    }
}

// A ".." with nothing left to remove is discarded, so a rooted path stays at "/" and a relative
// one shrinks to "".
TEST(PathText, NormalizePathKeepDropsWhatWouldClimb) {
    EXPECT_EQ(normalize_path_keep("../a"), "a");
    EXPECT_EQ(normalize_path_keep("/.."), "/");
    EXPECT_EQ(normalize_path_keep("a/b/../../.."), "");
    EXPECT_EQ(normalize_path_keep("a\\/b"), "a\\b");  // no "/" after a trailing "\"
}

// Starts from the given folder; unlike join_paths, an absolute part restarts the path ({"a", "/x",
// "y"} gives "/x/y"), and ".." never rises above "/".
TEST(PathText, ResolveIsAbsoluteAndNormalised) {
    struct Row {
        Paths paths;
        std::string_view expected;
    };
    const std::array rows{
        Row{{}, "/home/u"},   Row{{"a", "../b"}, "/home/u/b"}, Row{{"a", "/x", "y"}, "/x/y"},
        Row{{"/../.."}, "/"}, Row{{"../../../.."}, "/"},       Row{{"./a/./b/", ""}, "/home/u/a/b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.paths));
        EXPECT_EQ(resolve_paths_from("/home/u", row.paths), row.expected);
    }
}

TEST(PathText, ResolveStartsFromTheWorkingDirectory) {
    // "y/.." cancels out, leaving the working directory joined with "x".
    auto resolved = resolve_paths({"x", "y/.."});
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
    EXPECT_EQ(*resolved, (fs::current_path() / "x").string());
}

// The working directory is created, entered and then removed, so reading it fails. It is restored
// before the assertions so that a failure does not leave later tests in a deleted folder; the
// message ends with the system's text for the error.
TEST(PathText, ResolveFailsWhenTheWorkingDirectoryIsGone) {
    const fs::path before = fs::current_path();
    const fs::path gone = fs::path(::testing::TempDir()) / "resolve-gone";
    fs::create_directories(gone);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    fs::remove(gone);
    auto resolved = resolve_paths({"a"});
    ASSERT_EQ(::chdir(before.c_str()), 0);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().message, "failed to read current dir: No such file or directory");
}

// Each Row runs its call when the array is built, so every call is made before the loop checks
// them. dirname of "a" is "" rather than an error. extname ignores a trailing separator, and "a."
// has an empty extension. A basename suffix is stripped once and only when it ends the name, and
// it need not start with a dot ("txt" leaves "a.").
TEST(PathText, DirnameExtnameAndBasename) {
    struct Row {
        std::string_view what;
        Result<std::string> got;
        Answer expected;
    };
    const std::string no_parent = "path does not have a parent";
    const std::string no_extension = "path does not have an extension";
    const std::string no_basename = "path does not have a basename";
    const std::array rows{
        Row{"dirname a", path_dirname("a"), ok("")},
        Row{"dirname /a", path_dirname("/a"), ok("/")},
        Row{"dirname /a/b", path_dirname("/a/b"), ok("/a")},
        Row{"dirname a/b/", path_dirname("a/b/"), ok("a")},
        Row{"dirname a//b", path_dirname("a//b"), ok("a")},
        Row{"dirname ./a", path_dirname("./a"), ok(".")},
        Row{"dirname /", path_dirname("/"), fails(no_parent)},
        Row{"dirname empty", path_dirname(""), fails(no_parent)},

        Row{"extname a.tar.gz", path_extname("a.tar.gz"), ok("gz")},
        Row{"extname dir/a.txt", path_extname("dir/a.txt"), ok("txt")},
        Row{"extname a.txt/", path_extname("a.txt/"), ok("txt")},
        Row{"extname a.", path_extname("a."), ok("")},
        Row{"extname .bashrc", path_extname(".bashrc"), fails(no_extension)},
        Row{"extname a", path_extname("a"), fails(no_extension)},
        Row{"extname a.b/..", path_extname("a.b/.."), fails(no_extension)},
        Row{"extname /", path_extname("/"), fails(no_extension)},

        Row{"basename /x/y.txt", path_basename("/x/y.txt", std::nullopt), ok("y.txt")},
        Row{"basename y/", path_basename("y/", std::nullopt), ok("y")},
        Row{"basename a.txt .txt", path_basename("a.txt", ".txt"), ok("a")},
        Row{"basename a.txt txt", path_basename("a.txt", "txt"), ok("a.")},
        Row{"basename a.txt.txt .txt", path_basename("a.txt.txt", ".txt"), ok("a.txt")},
        Row{"basename a.txt .md", path_basename("a.txt", ".md"), ok("a.txt")},
        Row{"basename /", path_basename("/", std::nullopt), fails(no_basename)},
        Row{"basename empty", path_basename("", std::nullopt), fails(no_basename)},
        Row{"basename a/..", path_basename("a/..", std::nullopt), fails(no_basename)},
        Row{"basename .", path_basename(".", std::nullopt), fails(no_basename)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        expect_answer(row.got, row.expected);
    }
}

// Only a leading "/" counts; "./x" and "x/" are relative.
TEST(PathText, IsAbsoluteOnlyWithALeadingSlash) {
    EXPECT_FALSE(path_is_absolute(""));
    EXPECT_TRUE(path_is_absolute("/x"));
    EXPECT_FALSE(path_is_absolute("x/"));
    EXPECT_FALSE(path_is_absolute("./x"));
}

// The u16 type is checked first (70000 and -1 fail there with the raw integer), then the value
// must be one of 1 to 23 (0 and 24 fail with the whole list). A string that holds a number is
// refused by type.
TEST(PathDirectoryNumber, OnlyOneToTwentyThreeAreFolders) {
    const std::string one_to_23 =
        "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";
    struct Row {
        std::string_view json;
        Answer expected;  // the number, or the argument error
    };
    const std::array rows{
        Row{"1", ok("1")},
        Row{"23", ok("23")},
        Row{"0", fails("invalid value: 0, expected one of: " + one_to_23)},
        Row{"24", fails("invalid value: 24, expected one of: " + one_to_23)},
        Row{"70000", fails("invalid value: integer `70000`, expected u16")},
        Row{"-1", fails("invalid value: integer `-1`, expected u16")},
        Row{R"("3")", fails(R"(invalid type: string "3", expected u16)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        // Only the command name and the arguments are filled in; the error prefix names both the
        // argument and the command.
        Invocation call;
        call.command = "resolve_directory";
        call.args = {{"directory", nlohmann::json::parse(row.json)}};
        auto number = CommandArgs(call).required<BaseDirectory>("directory");
        if (row.expected.text) {
            ASSERT_TRUE(number.has_value()) << number.error().message;
            // The enum is cast to int to compare it with the expected digits.
            EXPECT_EQ(std::to_string(static_cast<int>(*number)), *row.expected.text);
        } else {
            ASSERT_FALSE(number.has_value());
            EXPECT_EQ(
                number.error().message,
                "invalid args `directory` for command `resolve_directory`: " + row.expected.error);
        }
    }
}

// A home folder of its own with a configuration folder named by XDG_CONFIG_HOME, so
// that user-dirs.dirs is shown to be read from there.
class ResolveDirectory : public ::testing::Test {
protected:
    ResolveDirectory() {
        // The folder name carries the process id and the test name, so tests and parallel runs
        // never share a home. remove_all first clears anything left by an earlier run. canonical
        // resolves links in the temporary folder so that expected paths built from home() match
        // the canonical paths the code returns.
        m_home = fs::path(::testing::TempDir()) /
                 ("resolve-directory-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "cfg");
        fs::create_directories(m_home / "bin");  // the program's folder
        m_home = fs::canonical(m_home);
        // XDG_CONFIG_HOME points into the private home so that user-dirs.dirs is read from there.
        // The identifier becomes the name of the App* folders and package_name the last part of
        // the resource folder.
        m_context.env = desktop::Environment::from({
            {"HOME", home()},
            {"XDG_CONFIG_HOME", home() + "/cfg"},
            {"XDG_DATA_HOME", "relative/data"},  // not absolute: ignored
        });
        m_context.exe_path = home() + "/bin/pelorin-desktop";
        m_context.identifier = "app.pelorin.desktop";
        m_context.package_name = "Pelorin";
    }
    ~ResolveDirectory() override { fs::remove_all(m_home); }

    std::string home() const { return m_home.string(); }
    void write_user_dirs(std::string_view text) {
        std::ofstream(m_home / "cfg" / "user-dirs.dirs") << text;
    }
    // The number is cast straight to BaseDirectory, without the 1 to 23 check that argument
    // decoding applies.
    Result<std::string> resolve(int number, std::optional<std::string> path = std::nullopt) {
        return resolve_directory(m_context, static_cast<BaseDirectory>(number), path);
    }

    fs::path m_home;
    PathContext m_context;
};

TEST_F(ResolveDirectory, EachOfTheTwentyThreeFolders) {
    // The file mixes a comment line, spaces and a tab around "=", $HOME to expand, an absolute
    // path with no $HOME and a value with a space. No video line is given, so Video (10) is
    // unknown.
    write_user_dirs(
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "  XDG_DOWNLOAD_DIR \t=  \"$HOME/Downloads\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
        "XDG_PUBLICSHARE_DIR=\"/srv/public\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    const std::string h = home();
    const std::string unknown = "unknown path";
    // Data and LocalData fall back to .local/share because the relative XDG_DATA_HOME is ignored.
    // The App* folders append the identifier, AppLog adds "logs" to AppData, Temp is /tmp without
    // TMPDIR, and Runtime is unknown without XDG_RUNTIME_DIR.
    const std::array<Answer, 23> expected{
        ok(h + "/Music"),                                  // 1 Audio
        ok(h + "/.cache"),                                 // 2 Cache
        ok(h + "/cfg"),                                    // 3 Config
        ok(h + "/.local/share"),                           // 4 Data
        ok(h + "/.local/share"),                           // 5 LocalData
        ok(h + "/My Documents"),                           // 6 Document
        ok(h + "/Downloads"),                              // 7 Download
        ok(h + "/Pictures"),                               // 8 Picture
        ok("/srv/public"),                                 // 9 Public
        fails(unknown),                                    // 10 Video: no line
        ok("/usr/lib/Pelorin"),                            // 11 Resource
        ok("/tmp"),                                        // 12 Temp
        ok(h + "/cfg/app.pelorin.desktop"),                // 13 AppConfig
        ok(h + "/.local/share/app.pelorin.desktop"),       // 14 AppData
        ok(h + "/.local/share/app.pelorin.desktop"),       // 15 AppLocalData
        ok(h + "/.cache/app.pelorin.desktop"),             // 16 AppCache
        ok(h + "/.local/share/app.pelorin.desktop/logs"),  // 17 AppLog
        ok(h + "/Desktop"),                                // 18 Desktop
        ok(h + "/.local/bin"),                             // 19 Executable
        ok(h + "/.local/share/fonts"),                     // 20 Font
        ok(h),                                             // 21 Home
        fails(unknown),                                    // 22 Runtime: not set
        ok(h + "/Templates"),                              // 23 Template
    };
    for (int number = 1; number <= 23; ++number) {
        SCOPED_TRACE(number);
        // Folder numbers start at 1 and the array at 0, hence number - 1.
        expect_answer(resolve(number), expected[static_cast<std::size_t>(number - 1)]);
    }
}

TEST_F(ResolveDirectory, VariablesThatNameFoldersOfTheirOwn) {
    // Absolute values are used as given; AppCache and AppLog follow the overridden cache and data
    // folders.
    m_context.env.set("XDG_DATA_HOME", "/data");
    m_context.env.set("XDG_CACHE_HOME", "/cache");
    m_context.env.set("XDG_BIN_HOME", "/bin-home");
    m_context.env.set("TMPDIR", "/var/tmp/x");
    m_context.env.set("XDG_RUNTIME_DIR", "/run/user/1000");
    struct Row {
        int number;
        std::string_view expected;
    };
    constexpr std::array rows{
        Row{4, "/data"},           Row{16, "/cache/app.pelorin.desktop"},
        Row{19, "/bin-home"},      Row{12, "/var/tmp/x"},
        Row{22, "/run/user/1000"}, Row{17, "/data/app.pelorin.desktop/logs"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        expect_answer(resolve(row.number), ok(std::string(row.expected)));
    }
    // A relative XDG_RUNTIME_DIR is ignored, as XDG_DATA_HOME is in the fixture, so Runtime
    // becomes unknown again.
    m_context.env.set("XDG_RUNTIME_DIR", "run/user/1000");
    expect_answer(resolve(22), fails("unknown path"));
}

TEST_F(ResolveDirectory, UserDirectoriesWithoutTheirFileAreUnknown) {
    // With no user-dirs.dirs all eight user folders fail, rather than being guessed from common
    // names.
    for (int number : {1, 6, 7, 8, 9, 10, 18, 23}) {
        SCOPED_TRACE(number);
        expect_answer(resolve(number), fails("unknown path"));
    }
}

// The path is joined to the folder, while an absolute path is returned as given in place of it.
TEST_F(ResolveDirectory, AGivenPathIsJoinedToTheFolder) {
    expect_answer(resolve(13), ok(home() + "/cfg/app.pelorin.desktop"));
    expect_answer(resolve(21, "docs/a.txt"), ok(home() + "/docs/a.txt"));
    expect_answer(resolve(21, "/etc/passwd"), ok("/etc/passwd"));
    expect_answer(resolve(13, "settings.json"),
                  ok(home() + "/cfg/app.pelorin.desktop/settings.json"));
}

TEST_F(ResolveDirectory, APathInTheResourceFolderCannotLeaveIt) {
    // Inside the resource folder the given path is rewritten rather than resolved: a leading "/"
    // becomes "_root_" and ".." becomes "_up_", "." parts are dropped, and an empty path gives the
    // folder itself.
    expect_answer(resolve(11, "/x/../y"), ok("/usr/lib/Pelorin/_root_/x/_up_/y"));
    expect_answer(resolve(11, "./a/./b"), ok("/usr/lib/Pelorin/a/b"));
    expect_answer(resolve(11, ""), ok("/usr/lib/Pelorin"));
}

// appdir is still set when the lib folder appears beside the program, so the folder beside the
// program takes precedence over appdir. It is the lib folder next to the program's bin folder,
// followed by the package name.
TEST_F(ResolveDirectory, TheResourceFolderInItsThreeSteps) {
    // Neither beside the program nor in an AppImage: the system's library folder.
    expect_answer(resource_directory(m_context), ok("/usr/lib/Pelorin"));
    // In an AppImage.
    m_context.appdir = "/tmp/.mount_pelorin";
    expect_answer(resource_directory(m_context), ok("/tmp/.mount_pelorin/usr/lib/Pelorin"));
    // Installed beside the program (the canonical path, through a link).
    fs::create_directories(m_home / "real-lib" / "Pelorin");
    fs::create_directory_symlink(m_home / "real-lib", m_home / "lib");
    expect_answer(resource_directory(m_context), ok(home() + "/real-lib/Pelorin"));
    expect_answer(resolve(11, "icons/a.png"), ok(home() + "/real-lib/Pelorin/icons/a.png"));
    // No program file.
    m_context.exe_path.reset();
    expect_answer(resource_directory(m_context), fails("unknown path"));
}

// The name is placed in the program's folder, or in its parent when that folder is "deps". One
// trailing ".exe" is removed, but a name that is only ".exe" stays as it is. An absolute name is
// returned unchanged, and with no program path the result is unknown.
TEST(ResolveExternalBin, BesideTheProgram) {
    struct Row {
        std::optional<std::string> exe;
        std::string_view name;
        Answer expected;
    };
    const std::array rows{
        Row{"/opt/p/bin/pelorin", "helper", ok("/opt/p/bin/helper")},
        Row{"/opt/p/deps/pelorin", "helper", ok("/opt/p/helper")},
        Row{"/opt/p/bin/pelorin", "helper.exe", ok("/opt/p/bin/helper")},
        Row{"/opt/p/bin/pelorin", "helper.exe.exe", ok("/opt/p/bin/helper.exe")},
        Row{"/opt/p/bin/pelorin", ".exe", ok("/opt/p/bin/.exe")},
        Row{"/opt/p/bin/pelorin", "/usr/bin/tool", ok("/usr/bin/tool")},
        Row{std::nullopt, "helper", fails("unknown path")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expect_answer(resolve_external_bin(row.exe, row.name), row.expected);
    }
}

}  // namespace
}  // namespace pelorin::commands
