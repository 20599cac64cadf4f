// The page's window.Notification in a real web view (WebKitGTK on a private X
// display). The page's invoke is a stand-in that records each command and answers as
// the shell would be told to; the shell side of these commands is tested against a
// notification service elsewhere.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <fstream>
#include <sstream>

#include "bus_support.h"
#include "commands/notification_commands.h"
#include "private_display.h"
#include "private_home.h"

namespace pelorin::commands {
namespace {

using nlohmann::json;
using namespace notify_test;

// Reads notification.js from the source tree at test time, so PELORIN_SOURCE_DIR must point at it.
std::string script_template() {
    std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/scripts/notification.js");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Records every command; is_permission_granted and request_permission answer with the
// values the test puts into the page.
std::string invoke_stand_in(const char* granted_answer, const char* request_answer) {
    // The two answers are spliced in as JavaScript source, so callers pass literals such as
    // "true", "null" or "\"granted\"". An undefined args becomes null so that the recorded calls
    // compare as JSON.
    return std::string(
               "window.__calls = [];\n"
               "window.__SHELL_INTERNALS__ = { invoke(command, args) {\n"
               "  window.__calls.push([command, args === undefined ? null : args]);\n"
               "  if (command === 'plugin:notification|is_permission_granted') return "
               "Promise.resolve(") +
           granted_answer +
           ");\n"
           "  if (command === 'plugin:notification|request_permission') return Promise.resolve(" +
           request_answer +
           ");\n"
           "  return Promise.resolve(null);\n"
           "} };\n";
}

// The pause lets the startup is_permission_granted promise settle before permission is read, since
// the expected permission follows its answer. The probe then checks several things. Assigning
// permission must throw and leave it unchanged. The caller's options object gains the title and is
// frozen. The made object has no own keys. Calling Notification without new still sends a notify.
constexpr const char* page_probe = R"(
    await new Promise((resolve) => setTimeout(resolve, 50));
    const out = {};
    out.permission = Notification.permission;
    try { Notification.permission = 'denied'; out.assign = 'no error'; } catch (e) { out.assign = e.message; }
    out.afterAssign = Notification.permission;
    out.enumerable = Object.keys(Notification).includes('permission');
    const options = {body: 'b'};
    const made = new Notification('Hello', options);
    out.caller = options;
    out.frozen = Object.isFrozen(options);
    out.members = Object.keys(made).length;
    Notification('Plain');
    out.request = await Notification.requestPermission();
    out.afterRequest = Notification.permission;
    out.calls = window.__calls;
    return JSON.stringify(out);
)";

class PageScriptTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. The home folder is made before GTK starts, and the suite
    // tears down in reverse order.
    static void SetUpTestSuite() {
        // The web views use the engine's default context, whose data and cache folders
        // would otherwise be made in the user's home.
        home = new test_support::PrivateHome();
        display = new test_support::PrivateDisplay();
        PELORIN_CHECK(gtk_init_check(nullptr, nullptr), "GTK on the private display");
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
        delete home;
        home = nullptr;
    }

    // Loads a page with the stand-in and the filled-in script, runs the probe and
    // answers its JSON.
    json run_page(const char* granted_answer, const char* request_answer) {
        // A new content manager and view for each call. Each row starts on a fresh page with an
        // empty __calls.
        WebKitUserContentManager* scripts = webkit_user_content_manager_new();
        // The wrapper keeps the script's top-level declarations out of the page's global scope.
        std::string page_script =
            "(function () { " + fill_notification_script(script_template()) + " })();";
        for (const std::string& source :
             {invoke_stand_in(granted_answer, request_answer), page_script}) {
            WebKitUserScript* script = webkit_user_script_new(
                source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(scripts, script);
            webkit_user_script_unref(script);
        }
        GtkWidget* window = gtk_offscreen_window_new();
        GtkWidget* view = webkit_web_view_new_with_user_content_manager(scripts);
        g_object_unref(scripts);
        gtk_container_add(GTK_CONTAINER(window), view);
        gtk_widget_show_all(window);

        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        gulong loaded =
            g_signal_connect(view, "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                 if (event == WEBKIT_LOAD_FINISHED) {
                                     g_main_loop_quit(static_cast<GMainLoop*>(data));
                                 }
                             }),
                             loop);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<html><body>page</body></html>",
                                  "https://app.example.test/");
        // A limit of 20 s for loading and for the probe together. Without it, a page that never
        // loads or a probe that never answers would block g_main_loop_run for good.
        guint limit = g_timeout_add_seconds(
            20,
            +[](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
        g_main_loop_run(loop);
        g_signal_handler_disconnect(view, loaded);

        struct Answer {
            GMainLoop* loop;
            std::string text;
        } answer{loop, {}};
        // The probe text runs as the body of an async function, so its await and return work. The
        // returned string arrives through the callback below.
        webkit_web_view_call_async_javascript_function(
            WEBKIT_WEB_VIEW(view), page_probe, -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* reply = static_cast<Answer*>(data);
                GError* raw = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &raw);
                GErrorPtr error(raw);
                if (value != nullptr) {
                    GCharPtr text(jsc_value_to_string(value));
                    reply->text = text.get();
                    g_object_unref(value);
                } else {
                    // A script error becomes text that is not JSON. The parse below fails and the
                    // EXPECT prints it.
                    reply->text = std::string("error: ") + error->message;
                }
                g_main_loop_quit(reply->loop);
            },
            &answer);
        g_main_loop_run(loop);
        // The limit is removed only after both phases, since it also guards the probe's run.
        g_source_remove(limit);
        g_main_loop_unref(loop);
        gtk_widget_destroy(window);
        auto parsed = json::parse(answer.text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << answer.text;
        return parsed;
    }

    static test_support::PrivateDisplay* display;
    static test_support::PrivateHome* home;
};

test_support::PrivateDisplay* PageScriptTest::display = nullptr;
test_support::PrivateHome* PageScriptTest::home = nullptr;

TEST(NotificationScriptTemplateTest, ThePlatformSwitchBecomesFalse) {
    // fill_notification_script replaces the platform placeholder with false here.
    std::string filled = fill_notification_script(script_template());
    EXPECT_EQ(filled.find("__WINDOWS_ONLY_SWITCH__"), std::string::npos);
    EXPECT_NE(filled.find("const windowsOnly = false;"), std::string::npos);
}

TEST_F(PageScriptTest, PermissionFollowsTheShellAndNotificationsAreSent) {
    struct Row {
        const char* granted_answer;
        const char* request_answer;
        const char* permission;
        const char* after_request;
    };
    // Permission follows the startup answer: true gives "granted", false gives "denied" and null
    // gives "default". A request answer of "prompt" or "prompt-with-rationale" leaves "default",
    // while "granted" or "denied" is kept. requestPermission hands the shell's answer back
    // unchanged.
    constexpr std::array<Row, 4> rows = {{
        {"true", R"("granted")", "granted", "granted"},
        {"false", R"("prompt")", "denied", "default"},
        {"null", R"("prompt-with-rationale")", "default", "default"},
        {"false", R"("denied")", "denied", "denied"},
    }};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.granted_answer) + " " + row.request_answer);
        json out = run_page(row.granted_answer, row.request_answer);
        EXPECT_EQ(out["permission"], row.permission);
        EXPECT_EQ(out["assign"], "Readonly property");
        EXPECT_EQ(out["afterAssign"], row.permission);
        EXPECT_EQ(out["enumerable"], true);
        EXPECT_EQ(out["caller"], json::parse(R"({"body": "b", "title": "Hello"})"));
        EXPECT_EQ(out["frozen"], true);
        EXPECT_EQ(out["members"], 0);
        EXPECT_EQ(out["request"], json::parse(row.request_answer));
        EXPECT_EQ(out["afterRequest"], row.after_request);
        // The calls are the same for every row: the startup permission query, two notify calls
        // with the title merged into the options, and the request.
        EXPECT_EQ(out["calls"], json::parse(R"([
            ["plugin:notification|is_permission_granted", null],
            ["plugin:notification|notify", {"options": {"body": "b", "title": "Hello"}}],
            ["plugin:notification|notify", {"options": {"title": "Plain"}}],
            ["plugin:notification|request_permission", null]])"));
    }
}

}  // namespace
}  // namespace pelorin::commands
