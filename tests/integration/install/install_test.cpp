// Installs the finished build into a temporary prefix with `cmake --install`, as a
// user or a packager would, and checks the tree: the program in bin/ with its web-view
// library beside it, the bundle icons in the resource directory ../lib/<package name>
// seen from the program's folder, the same icons in the desktop's icon theme, and
// nothing else.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/glib_ptr.h"
#include "config/embedded_context.h"
#include "png_reader.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

struct Completed {
    int status = -1;  // exit code; -1 when the child did not exit normally
    std::string out;
    std::string err;
};

Completed run(const std::vector<std::string>& argv, char** envp = nullptr) {
    std::vector<char*> raw;
    for (const auto& arg : argv) {
        raw.push_back(const_cast<char*>(arg.c_str()));
    }
    raw.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait_status = 0;
    GError* raw_error = nullptr;
    Completed result;
    if (!g_spawn_sync(nullptr, raw.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                      &wait_status, &raw_error)) {
        GErrorPtr error(raw_error);
        result.err = error->message;
        return result;
    }
    GCharPtr out_owner(out);
    GCharPtr err_owner(err);
    result.out = out;
    result.err = err;
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    }
    return result;
}

std::string file_bytes(const fs::path& path) {
    auto bytes = test::read_file(path.string());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "pelorin-install-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        s_prefix = pattern;
        // A DESTDIR in the test's environment would move the whole tree elsewhere.
        GStrvPtr env(g_environ_unsetenv(g_get_environ(), "DESTDIR"));
        s_install = run(
            {PELORIN_CMAKE_COMMAND, "--install", PELORIN_BINARY_DIR, "--prefix", s_prefix.string()},
            env.get());
    }

    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(s_prefix, ignored);
    }

    void SetUp() override { ASSERT_EQ(s_install.status, 0) << s_install.out << s_install.err; }

    static const EmbeddedContext& context() {
        static const EmbeddedContext built = build_embedded_context(AssetTables{});
        return built;
    }

    static fs::path program() { return s_prefix / "bin" / context().package_info.package_name; }

    static inline fs::path s_prefix;
    static inline Completed s_install;
};

TEST_F(InstalledTree, ProgramRunsFromTheInstalledCopy) {
    const fs::path installed = program();
    ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
    EXPECT_EQ(access(installed.c_str(), X_OK), 0) << installed;

    // Without any display the program gets as far as starting GTK and stops there with
    // its start-up failure, which shows that the copy runs on its own. The bus address
    // points nowhere, so no running instance can ever be reached.
    const fs::path home = s_prefix / "home";
    fs::create_directories(home);
    GStrvPtr env(g_get_environ());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "XDG_RUNTIME_DIR"}) {
        env.reset(g_environ_unsetenv(env.release(), name));
    }
    env.reset(g_environ_setenv(env.release(), "HOME", home.c_str(), TRUE));
    const std::string bus = fmt::format("unix:path={}", (s_prefix / "no-bus").string());
    env.reset(g_environ_setenv(env.release(), "DBUS_SESSION_BUS_ADDRESS", bus.c_str(), TRUE));
    const Completed started = run({installed.string()}, env.get());
    EXPECT_EQ(started.status, 101) << started.err;
    EXPECT_NE(started.err.find("Failed to initialize gtk backend!"), std::string::npos)
        << started.err;
}

TEST_F(InstalledTree, BundleIconsLieInTheResourceDirectory) {
    // The resource directory as the program works it out: its own folder, then
    // "../lib" and the package name, in canonical form.
    std::error_code error;
    const fs::path resources =
        fs::canonical(program().parent_path() / ".." / "lib" / context().package_info.name, error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(resources, fs::canonical(s_prefix) / "lib" / "Pelorin");

    const auto& icons = context().config.bundle.icons;
    ASSERT_FALSE(icons.empty());
    for (const std::string& icon : icons) {
        SCOPED_TRACE(icon);
        const fs::path installed = resources / icon;
        ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
        EXPECT_EQ(file_bytes(installed), file_bytes(fs::path(PELORIN_SOURCE_DIR) / icon));
    }
}

TEST_F(InstalledTree, ThemeHoldsEveryBundleIconInTheFolderOfItsSize) {
    const fs::path theme = s_prefix / "share" / "icons" / "hicolor";
    const std::string name = context().package_info.package_name + ".png";
    for (const std::string& icon : context().config.bundle.icons) {
        SCOPED_TRACE(icon);
        const std::string bytes = file_bytes(fs::path(PELORIN_SOURCE_DIR) / icon);
        auto header = test::read_png_header(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(header) << header.error().message;
        const fs::path installed =
            theme / fmt::format("{}x{}", header->width, header->height) / "apps" / name;
        ASSERT_TRUE(fs::is_regular_file(installed)) << installed;
        EXPECT_EQ(file_bytes(installed), bytes);
    }
}

TEST_F(InstalledTree, InstallsNothingElse) {
    // The program and, beside it, the web-view library that it opens from its own folder.
    std::set<std::string> expected{"bin/" + context().package_info.package_name,
                                   "bin/libpelorin-webview.so"};
    for (const std::string& icon : context().config.bundle.icons) {
        expected.insert("lib/Pelorin/" + icon);
    }
    for (const char* size : {"32x32", "128x128", "256x256", "512x512"}) {
        expected.insert(fmt::format("share/icons/hicolor/{}/apps/{}.png", size,
                                    context().package_info.package_name));
    }
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(s_prefix)) {
        const std::string relative = fs::relative(entry.path(), s_prefix).string();
        // The program's own run of the test above.
        if (relative == "home" || relative.starts_with("home/")) {
            continue;
        }
        if (!entry.is_directory()) {
            found.insert(relative);
        }
    }
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace pelorin
