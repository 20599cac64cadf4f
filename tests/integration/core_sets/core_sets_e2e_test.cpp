// The image, resources and path sets end to end: a real WebKitGTK web view under Xvfb
// on a page of the local HTTPS test web application, calls through the page bridge.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "bridge_test_environment.h"
#include "commands/image_value.h"
#include "protocol/json_text.h"

namespace pelorin::testing {
namespace {

using Json = nlohmann::json;

// Each test starts from a fresh load of the one shared window, so page state such as variables or
// pending calls does not carry over from the test before.
class CoreSets : public ::testing::Test {
protected:
    // The query value comes from a counter that is increased before use, so the first test loads
    // "?core=1", the next "?core=2", and so on. Every test therefore asks for a URL that differs
    // from the page already shown.
    void SetUp() override {
        ASSERT_NE(g_fixture, nullptr);
        ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?core=" + std::to_string(++m_count)));
    }
    // Page bodies may use the helpers that the prelude defines; most calls here are wrapped in
    // settle so that a rejection comes back as {error: text} instead of throwing out of the body.
    Json run(const std::string& body) { return g_fixture->run(body); }
    Window& window() { return *g_fixture->window; }
    Application& app() { return *g_fixture->app; }

private:
    // Static and shared by every test of the suite; it only grows, which keeps each test's URL
    // distinct.
    static inline int m_count = 0;
};

// The exact text that the bridge gives for a resource id it cannot find. The id is written with
// dump(), so an id of 7 gives "The resource id 7 is invalid.".
std::string invalid_rid(const Json& rid) {
    return "The resource id " + rid.dump() + " is invalid.";
}

// The size of the web view's table is noted before the image is made, so the final check proves
// that close removed the entry again and did not leave it behind.
TEST_F(CoreSets, AnImageLivesFromNewToClose) {
    const std::size_t before = window().webview_resources().size();
    Json result = run(R"(
        const rid = await S.invoke('plugin:image|new', {rgba: [10, 20, 30, 255], width: 1, height: 1});
        const size = await settle(S.invoke('plugin:image|size', {rid}));
        const bytes = await S.invoke('plugin:image|rgba', {rid});
        const kind = Object.prototype.toString.call(bytes);
        const pixels = Array.from(new Uint8Array(bytes));
        const close = await settle(S.invoke('plugin:resources|close', {rid}));
        const sizeAfter = await settle(S.invoke('plugin:image|size', {rid}));
        const rgbaAfter = await settle(S.invoke('plugin:image|rgba', {rid}));
        const closeAgain = await settle(S.invoke('plugin:resources|close', {rid}));
        return {rid, size, kind, pixels, close, sizeAfter, rgbaAfter, closeAgain};)");
    // ASSERT rather than EXPECT, because the later checks build their expected error texts from
    // this id.
    ASSERT_TRUE(result["rid"].is_number_unsigned()) << result.dump();
    const Json& rid = result["rid"];
    EXPECT_EQ(result["size"], Json::parse(R"({"ok": {"width": 1, "height": 1}})"));
    // The rgba command answers with binary data, which reaches the page as an ArrayBuffer and not
    // as a JSON array.
    EXPECT_EQ(result["kind"], "[object ArrayBuffer]");
    EXPECT_EQ(result["pixels"], Json::parse("[10, 20, 30, 255]"));
    EXPECT_EQ(result["close"], Json::parse(R"({"ok": null})"));
    // After one close every use of the id fails, and so does a second close of it; each failure
    // carries the same text.
    EXPECT_EQ(result["sizeAfter"], Json({{"error", invalid_rid(rid)}}));
    EXPECT_EQ(result["rgbaAfter"], Json({{"error", invalid_rid(rid)}}));
    EXPECT_EQ(result["closeAgain"], Json({{"error", invalid_rid(rid)}}));
    // Back to the starting count: the image added one entry and the close removed it.
    EXPECT_EQ(window().webview_resources().size(), before);
}

// Three bytes for a 10 by 10 image are still accepted, and size reports the dimensions as given.
// The other rows pin the exact argument error texts: out of range for a byte, a missing required
// key, and a negative id.
TEST_F(CoreSets, ImageArgumentsAndFixedFailures) {
    Json result = run(R"(
        const rid = await S.invoke('plugin:image|new', {rgba: [1, 2, 3], width: 10, height: 10});
        const short = await settle(S.invoke('plugin:image|size', {rid}));
        await S.invoke('plugin:resources|close', {rid});
        return {
          short,
          bigByte: await settle(S.invoke('plugin:image|new', {rgba: [256], width: 1, height: 1})),
          noWidth: await settle(S.invoke('plugin:image|new', {rgba: [], height: 1})),
          badRid: await settle(S.invoke('plugin:image|size', {rid: -1})),
          fromBytes: await settle(S.invoke('plugin:image|from_bytes', {bytes: [137, 80, 78, 71]})),
          fromPath: await settle(S.invoke('plugin:image|from_path', {path: '/icon.png'})),
          fromNothing: await settle(S.invoke('plugin:image|from_path', {})),
        };)");
    EXPECT_EQ(result["short"], Json::parse(R"({"ok": {"width": 10, "height": 10}})"));
    EXPECT_EQ(result["bigByte"]["error"],
              "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8");
    EXPECT_EQ(result["noWidth"]["error"],
              "invalid args `width` for command `new`: command new missing required key width");
    EXPECT_EQ(result["badRid"]["error"],
              "invalid args `rid` for command `size`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(result["fromBytes"]["error"],
              "creating an image from encoded bytes needs the ICO or PNG image support, which "
              "this build does not include");
    EXPECT_EQ(result["fromPath"]["error"],
              "creating an image from a file path needs the ICO or PNG image support, which "
              "this build does not include");
    // from_path with no path at all gives the same answer as with one, so the missing image
    // support is reported before any path argument is looked at.
    EXPECT_EQ(result["fromNothing"], result["fromPath"]);
}

// The page's image lives in its web view's table, where the shell side finds it (as the
// menu and tray sets will, for icons) until the page closes it.
TEST_F(CoreSets, AnImageMadeInThePageIsTheWebViewsUntilClosed) {
    // The image is made in the page, and its id is read from the C++ side straight out of the web
    // view's table.
    Json rid = run(
        R"(return await S.invoke('plugin:image|new', {rgba: [9, 8, 7, 6], width: 1, height: 1});)");
    ASSERT_TRUE(rid.is_number_unsigned()) << rid.dump();
    // image_from_value looks the id up in the web view's resource table; it succeeds only while
    // the page has not closed the image.
    auto image = commands::image_from_value(commands::ImageRid{rid.get<ResourceId>()},
                                            window().webview_resources());
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ((*image)->rgba, (std::vector<std::uint8_t>{9, 8, 7, 6}));

    Json closed =
        run("return await settle(S.invoke('plugin:resources|close', {rid: " + rid.dump() + "}));");
    EXPECT_EQ(closed, Json::parse(R"({"ok": null})"));
    // After the page's close the same lookup fails, so the entry is gone from the table that the
    // shell side reads.
    EXPECT_FALSE(commands::image_from_value(commands::ImageRid{rid.get<ResourceId>()},
                                            window().webview_resources())
                     .has_value());
}

// A resource of the window's table or of the application's (where trays live) is found
// by close after the web view's table.
class Closable : public Resource {
public:
    // Counts its on_close calls through a pointer to a counter that the test owns; the counter
    // must outlive the resource.
    explicit Closable(int* closed) : m_closed(closed) {}
    void on_close() override { ++*m_closed; }

private:
    int* m_closed;
};

// Both resources are added from C++, one to the window's table and one to the application's table,
// neither to the web view's. A count of 2 shows that close ran on_close once for each. The null
// lookups show that each was also removed from its own table.
TEST_F(CoreSets, CloseTriesTheWebViewTheWindowAndTheApplication) {
    int closed = 0;
    const ResourceId in_window =
        window().window_resources().add(std::make_shared<Closable>(&closed));
    const ResourceId in_app = app().resources().add(std::make_shared<Closable>(&closed));
    Json result = run("return [await settle(S.invoke('plugin:resources|close', {rid: " +
                      std::to_string(in_window) +
                      "})), await settle(S.invoke('plugin:resources|close', "
                      "{rid: " +
                      std::to_string(in_app) + "}))];");
    EXPECT_EQ(result, Json::parse(R"([{"ok": null}, {"ok": null}])"));
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(window().window_resources().get_any(in_window), nullptr);
    EXPECT_EQ(app().resources().get_any(in_app), nullptr);
}

TEST_F(CoreSets, PathCommandsAnswerThePage) {
    // Expected values are worked out the same way the path set does: XDG_CONFIG_HOME counts only
    // when it is absolute, otherwise home plus "/.config" is used.
    const std::string home = g_get_home_dir();
    const char* config_home_env = g_getenv("XDG_CONFIG_HOME");
    const std::string config_home = config_home_env != nullptr && config_home_env[0] == '/'
                                        ? config_home_env
                                        : home + "/.config";
    // resolve turns relative paths against the process's working directory, so ['x', '../y'] is
    // expected to give cwd + "/y".
    const std::string cwd = std::filesystem::current_path().string();
    struct Row {
        std::string_view call;
        Json expected;
    };
    // Some of the rules these rows pin: join drops empty pieces, so ['a','','b'] gives "a/b", and
    // an empty list gives "."; normalize keeps a trailing slash; extname returns only the last
    // suffix ("gz"); basename with ext null leaves the name whole; "/" has no dirname.
    const std::array rows{
        Row{"S.invoke('plugin:path|join', {paths: ['a', '', 'b']})", Json{{"ok", "a/b"}}},
        Row{"S.invoke('plugin:path|join', {paths: []})", Json{{"ok", "."}}},
        Row{"S.invoke('plugin:path|normalize', {path: 'a/b/../c/'})", Json{{"ok", "a/c/"}}},
        Row{"S.invoke('plugin:path|resolve', {paths: ['x', '../y']})", Json{{"ok", cwd + "/y"}}},
        Row{"S.invoke('plugin:path|dirname', {path: '/'})",
            Json{{"error", "path does not have a parent"}}},
        Row{"S.invoke('plugin:path|extname', {path: 'a.tar.gz'})", Json{{"ok", "gz"}}},
        Row{"S.invoke('plugin:path|basename', {path: 'a.txt', ext: '.txt'})", Json{{"ok", "a"}}},
        Row{"S.invoke('plugin:path|basename', {path: 'a.txt', ext: null})", Json{{"ok", "a.txt"}}},
        Row{"S.invoke('plugin:path|is_absolute', {path: '/x'})", Json{{"ok", true}}},
        Row{"S.invoke('plugin:path|resolve_directory', {directory: 13})",
            Json{{"ok", config_home + "/app.pelorin.desktop"}}},
        Row{"S.invoke('plugin:path|resolve_directory', {directory: 21, path: 'a/b'})",
            Json{{"ok", home + "/a/b"}}},
        Row{"S.invoke('plugin:path|resolve_directory', {directory: 11, path: '/x/../y'})",
            Json{{"ok", "/usr/lib/Pelorin/_root_/x/_up_/y"}}},
        Row{"S.invoke('plugin:path|resolve_directory', {directory: 24})",
            Json{{"error",
                  "invalid args `directory` for command `resolve_directory`: invalid value: 24, "
                  "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, "
                  "18, 19, 20, 21, 22, 23"}}},
        Row{"S.invoke('plugin:path|is_absolute', {path: 5})",
            Json{{"error",
                  "invalid args `path` for command `is_absolute`: invalid type: "
                  "integer `5`, expected a string"}}},
    };
    for (const Row& row : rows) {
        // Labels any failure with the JavaScript call text, so a failing row can be told apart
        // from the others.
        SCOPED_TRACE(row.call);
        EXPECT_EQ(run("return await settle(" + std::string(row.call) + ");"), row.expected);
    }
}

// sep and delimiter are plain values that the path set places on the page; they are not answers to
// commands.
TEST_F(CoreSets, ThePathSetsPageValuesArePresent) {
    EXPECT_EQ(run("return [window.__SHELL_INTERNALS__.plugins.path.sep, "
                  "window.__SHELL_INTERNALS__.plugins.path.delimiter];"),
              Json::parse(R"(["/", ":"])"));
}

}  // namespace
}  // namespace pelorin::testing

// The environment is registered before RUN_ALL_TESTS, so the application and its first page start
// once, before the first test. Google Test owns the environment object and deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new pelorin::testing::BridgeTestEnvironment);
    return RUN_ALL_TESTS();
}
