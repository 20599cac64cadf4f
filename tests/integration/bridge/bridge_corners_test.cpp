// The page bridge's less travelled paths, end to end in a real WebKitGTK web view under
// Xvfb on pages of the local HTTPS test web application: what the page's message
// processing makes of awkward payloads, requests the shell cannot serve, refused event
// names and a drag that leaves the web view again.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <string>
#include <vector>

#include "base/signal.h"
#include "bridge/bridge_state.h"
#include "bridge/event_registry.h"
#include "drag_source.h"
#include "page_test.h"
#include "protocol/json_text.h"

namespace pelorin::testing {
namespace {

using Json = nlohmann::json;

using BridgeCorners = PageTest;

// ---------------------------------------------------------------------------------
// The message processing of the page's transport

// Makes every ipc:// fetch of the page fail, so that the page falls back to the
// message handler for the rest of its life.
constexpr std::string_view break_scheme = R"(
    const realFetch = window.fetch;
    window.fetch = (input, init) => String(input).startsWith('ipc:')
        ? Promise.reject(new TypeError('blocked for the test')) : realFetch(input, init);
)";

// Calls "plugin:test|echo" with the payload that `make` returns and reports what the
// shell received: {json: the arguments} or {bytes: [...]} for a binary body.
std::string echo_of(std::string_view make) {
    return "const payload = (() => " + std::string(make) + R"()();
        const answer = await settle(S.invoke('plugin:test|echo', payload));
        if (answer.error !== undefined) return answer;
        const value = answer.ok;
        if (value instanceof ArrayBuffer) return {bytes: Array.from(new Uint8Array(value))};
        return {json: value.args};)";
}

// Each payload goes once over the custom scheme and once over the message handler: the
// scheme sends binary payloads and arrays as the fetch body, the handler carries every
// payload inside its JSON message. Everything else is JSON text from the replacer.
TEST_F(BridgeCorners, TheReplacerTurnsPayloadsIntoWhatTheShellReceives) {
    struct Row {
        std::string_view name;
        std::string_view payload;  // a page expression
        Json scheme;               // what the shell received over the custom scheme
        Json handler;              // ... and over the message handler
    };
    const std::array rows{
        Row{"a Map becomes an object of its entries", "new Map([['a', 1], ['b', {c: 2}]])",
            Json::parse(R"({"json": {"a": 1, "b": {"c": 2}}})"),
            Json::parse(R"({"json": {"a": 1, "b": {"c": 2}}})")},
        Row{"a Map's keys become property names", "({m: new Map([[1, 'one'], [true, 'yes']])})",
            Json::parse(R"({"json": {"m": {"1": "one", "true": "yes"}}})"),
            Json::parse(R"({"json": {"m": {"1": "one", "true": "yes"}}})")},
        Row{"typed arrays inside an array inside an object",
            "({outer: [{bytes: new Uint8Array([1, 2, 255])}, new Map([['m', new Uint8Array([7])]]),"
            " new Uint8Array([1, 2, 3, 4]).subarray(1, 3)]})",
            Json::parse(R"({"json": {"outer": [{"bytes": [1, 2, 255]}, {"m": [7]}, [2, 3]]}})"),
            Json::parse(R"({"json": {"outer": [{"bytes": [1, 2, 255]}, {"m": [7]}, [2, 3]]}})")},
        Row{"an ArrayBuffer inside an object becomes its bytes",
            "({buffer: new Uint8Array([9, 8]).buffer})",
            Json::parse(R"({"json": {"buffer": [9, 8]}})"),
            Json::parse(R"({"json": {"buffer": [9, 8]}})")},
        // Only byte arrays are turned into arrays; other typed arrays are serialised as
        // JSON serialises any object: their indexes become keys.
        Row{"a Uint16Array inside an object stays an object",
            "({words: new Uint16Array([1, 513])})",
            Json::parse(R"({"json": {"words": {"0": 1, "1": 513}}})"),
            Json::parse(R"({"json": {"words": {"0": 1, "1": 513}}})")},
        Row{"an object with the serialise key becomes the method's result",
            "({__SHELL_TO_IPC_KEY__() { return {converted: true}; }, dropped: 1})",
            Json::parse(R"({"json": {"converted": true}})"),
            Json::parse(R"({"json": {"converted": true}})")},
        Row{"the members of the method's result go through the replacer",
            "({list: [{__SHELL_TO_IPC_KEY__: () => ({k: new Uint8Array([5])})}]})",
            Json::parse(R"({"json": {"list": [{"k": [5]}]}})"),
            Json::parse(R"({"json": {"list": [{"k": [5]}]}})")},
        Row{"the method found on the prototype",
            "new (class { constructor() { this.hidden = 1; } __SHELL_TO_IPC_KEY__() { return "
            "'form'; } })()",
            Json::parse(R"({"json": "form"})"), Json::parse(R"({"json": "form"})")},
        Row{"a serialise key that is not a function is an ordinary member",
            "({__SHELL_TO_IPC_KEY__: 'plain', x: 1})",
            Json::parse(R"({"json": {"__SHELL_TO_IPC_KEY__": "plain", "x": 1}})"),
            Json::parse(R"({"json": {"__SHELL_TO_IPC_KEY__": "plain", "x": 1}})")},
        Row{"a Uint8Array payload", "new Uint8Array([1, 2, 255])",
            Json::parse(R"({"bytes": [1, 2, 255]})"), Json::parse(R"({"json": [1, 2, 255]})")},
        Row{"an ArrayBuffer payload", "new Uint8Array([4, 5]).buffer",
            Json::parse(R"({"bytes": [4, 5]})"), Json::parse(R"({"json": [4, 5]})")},
        Row{"a view payload sends only its own bytes",
            "new Uint8Array([1, 2, 3, 4]).subarray(1, 3)", Json::parse(R"({"bytes": [2, 3]})"),
            Json::parse(R"({"json": [2, 3]})")},
        Row{"a Uint16Array payload is its memory", "new Uint16Array([1, 513])",
            Json::parse(R"({"bytes": [1, 0, 1, 2]})"),
            Json::parse(R"({"json": {"0": 1, "1": 513}})")},
        // A plain array is handed to fetch as the body as it is, and fetch sends an
        // array's text form.
        Row{"a plain array payload", "[1, 2, 3]", Json::parse(R"({"bytes": [49, 44, 50, 44, 51]})"),
            Json::parse(R"({"json": [1, 2, 3]})")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?scheme=" + std::string(row.name)));
        EXPECT_EQ(run(echo_of(row.payload)), row.scheme) << "over the custom scheme";
        // A fresh page with a broken scheme: the handler from the first call on.
        ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?handler=" + std::string(row.name)));
        EXPECT_EQ(run(std::string(break_scheme) + echo_of(row.payload)), row.handler)
            << "over the message handler";
    }
}

// The page API's own objects carry the serialise key: as arguments they reach the shell
// in their bridge forms.
TEST_F(BridgeCorners, PageApiObjectsReachTheShellInTheirBridgeForms) {
    Json result = run(R"(
        const api = window.__SHELL__;
        if (!api) return 'no page API';
        const channel = new api.core.Channel();
        const echoed = await S.invoke('plugin:test|echo', {
          key: api.core.SERIALIZE_TO_IPC_FN,
          logical: new api.dpi.LogicalSize(3, 4),
          physical: new api.dpi.PhysicalPosition(-5, 6),
          size: new api.dpi.Size(new api.dpi.PhysicalSize(7, 8)),
          position: new api.dpi.Position(new api.dpi.LogicalPosition(1.5, 2)),
          channel,
          nested: new Map([['c', [channel]]]),
        });
        return {args: echoed.args, id: channel.id};)");
    ASSERT_NE(result, "no page API");
    ASSERT_TRUE(result.contains("id")) << result;
    const std::string reference =
        "__CHANNEL__:" + std::to_string(result["id"].get<std::uint32_t>());
    EXPECT_EQ(result["args"], (Json{{"key", "__SHELL_TO_IPC_KEY__"},
                                    {"logical", {{"width", 3}, {"height", 4}}},
                                    {"physical", {{"x", -5}, {"y", 6}}},
                                    {"size", {{"Physical", {{"width", 7}, {"height", 8}}}}},
                                    {"position", {{"Logical", {{"x", 1.5}, {"y", 2}}}}},
                                    {"channel", reference},
                                    {"nested", {{"c", {reference}}}}}));
}

// ---------------------------------------------------------------------------------
// Requests the shell cannot serve

// A web view of the program's web context that is not one of the application's windows
// (a view the engine or another component made): its calls reach the "ipc" scheme, which
// has no window to serve them for. It shares the main window's scripts, so the page has
// the whole bridge and calls exactly as a window's page would.
TEST_F(BridgeCorners, ACallFromAWebViewTheApplicationDoesNotKnowGetsA500) {
    WebKitWebView* main_view = g_fixture->window->webview();
    GtkWidget* stray = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(main_view),
        "user-content-manager", webkit_web_view_get_user_content_manager(main_view), nullptr));
    g_object_ref_sink(stray);
    GtkWidget* holder = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(holder), stray);
    gtk_widget_show_all(holder);
    WebKitWebView* view = WEBKIT_WEB_VIEW(stray);

    bool finished = false;
    gulong changed = connect<void(WebKitWebView*, WebKitLoadEvent)>(
        view, "load-changed", [&finished](WebKitWebView*, WebKitLoadEvent event) {
            finished = finished || event == WEBKIT_LOAD_FINISHED;
        });
    webkit_web_view_load_uri(view, (app_url() + "/index.html?stray").c_str());
    ASSERT_TRUE(spin_until([&] { return finished; }, std::chrono::seconds(20)));
    g_signal_handler_disconnect(view, changed);

    Json result = run_in_page(view, page_prelude(app()) + R"(
        const response = await fetch('ipc://localhost/plugin%3Aapp%7Cname', {method: 'POST',
            headers: {'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
                      'Shell-Invoke-Key': KEY}, body: '{}'});
        return {
          status: response.status, type: response.headers.get('Content-Type'),
          response: response.headers.get('Shell-Response'), body: await response.text(),
          invoke: await settle(S.invoke('plugin:app|name')),
        };)");
    EXPECT_EQ(result, Json::parse(R"({"status": 500, "type": "text/plain", "response": null,
        "body": "failed to acquire webview reference",
        "invoke": {"error": "failed to acquire webview reference"}})"));

    gtk_widget_destroy(holder);
    g_object_unref(stray);
    // The application's own window is served as before.
    EXPECT_EQ(run("return await S.invoke('plugin:app|name');"), "Pelorin");
}

// The message handler takes the page's address from the web view. A load of an address
// the engine cannot use leaves that address on the web view while the page before it
// stays and keeps calling: the handler then has no page address to check the call
// against, and refuses it.
TEST_F(BridgeCorners, AHandlerCallWhileTheWebViewShowsNoUsableAddressIsRefused) {
    ASSERT_EQ(run(std::string(break_scheme) + "return await S.invoke('plugin:app|name');"),
              "Pelorin")
        << "the page now calls through the message handler";
    WebKitWebView* view = g_fixture->window->webview();
    webkit_web_view_load_uri(view, "https://exa mple.org/");
    ASSERT_STREQ(webkit_web_view_get_uri(view), "https://exa mple.org/");
    EXPECT_EQ(run("return await settle(S.invoke('plugin:app|name'));"),
              (Json{{"error", "invalid IPC request URL"}}));

    ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?usable-again"));
    EXPECT_EQ(run(std::string(break_scheme) + "return await S.invoke('plugin:app|name');"),
              "Pelorin");
}

// ---------------------------------------------------------------------------------
// Event names

TEST_F(BridgeCorners, AListenWithABadNameRejectsAndRegistersNothing) {
    auto state = bridge::bridge_state(app());
    const std::size_t before = state->events->page_listener_count("main");
    struct Row {
        std::string_view name;
        std::string_view event;
    };
    constexpr std::array rows{
        Row{"a space", "a b"},
        Row{"a dot", "a.b"},
        // Would end the listen script's quoted name if it ever got there.
        Row{"a quote", "x'];window.injected=1;//"},
        Row{"a line break", "a\nb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Json result = run(R"(
            const handler = S.transformCallback(() => { window.delivered = true; });
            const first = await S.invoke('plugin:event|listen', {event: 'good', target: {kind: 'Any'},
                                                                 handler});
            const bad = await settle(S.invoke('plugin:event|listen', {event: )" +
                          quoted(row.event) + R"(, target: {kind: 'Any'}, handler}));
            const viaApi = window.__SHELL__
                ? await settle(window.__SHELL__.event.listen()" +
                          quoted(row.event) + R"(, () => { window.delivered = true; }))
                : bad;
            const second = await S.invoke('plugin:event|listen', {event: 'good', target: {kind: 'Any'},
                                                                  handler});
            const registry = window.__internal_unstable_listeners_object_id__ || {};
            return {bad, viaApi, step: second - first, names: Object.keys(registry),
                    injected: window.injected === 1};)");
        const Json refusal{{"error",
                            "invalid args `event` for command `listen`: Event name must include "
                            "only alphanumeric characters, `-`, `/`, `:` and `_`."}};
        EXPECT_EQ(result["bad"], refusal) << result;
        EXPECT_EQ(result["viaApi"], refusal) << result;
        // The refused calls took no event id and put nothing in the page's registry.
        EXPECT_EQ(result["step"], 1) << result;
        EXPECT_EQ(result["names"], Json{"good"}) << result;
        EXPECT_EQ(result["injected"], false);
        // Only the two good listens are in the shell's registry.
        EXPECT_EQ(state->events->page_listener_count("main"), before + 2);
        ASSERT_TRUE(g_fixture->load(app_url() + "/index.html?after=" + std::string(row.name)));
        EXPECT_EQ(state->events->page_listener_count("main"), before);
    }
}

TEST_F(BridgeCorners, AnInProcessListenWithABadNameIsRefusedAndRegistersNothing) {
    EventBus& bus = *app().event_bus();
    int calls = 0;
    auto counting = [&calls](std::uint32_t, const std::string&) { ++calls; };
    auto first = bus.listen("in-process", EventTarget::any(), counting);
    auto bad = bus.listen("in process", EventTarget::any(), counting);
    auto second = bus.listen("in-process", EventTarget::any(), counting);
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message,
              "only alphanumeric, '-', '/', ':', '_' permitted for event names: in process");
    EXPECT_EQ(*second, *first + 1) << "the refused listen took an event id";
    EXPECT_FALSE(bus.emit("in process", "null"));
    ASSERT_TRUE(bus.emit("in-process", "null"));
    EXPECT_EQ(calls, 2) << "only the two good listeners heard the emit";
    bus.unlisten("in-process", *first);
    bus.unlisten("in-process", *second);
}

// ---------------------------------------------------------------------------------
// A drag that leaves again

// Files dragged from another window over the web view and back out, released over the
// window they came from: the page hears the drag enter and, once, leave; no drop.
TEST_F(BridgeCorners, FilesDraggedOverTheWebViewAndOutAgainBecomeADragLeave) {
    Json result = run(R"(
        window.drags = [];
        document.addEventListener('dragover', (e) => e.preventDefault());
        for (const name of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave']) {
          await S.invoke('plugin:event|listen', {event: 'shell://' + name,
              target: {kind: 'Webview', label: 'main'},
              handler: S.transformCallback((e) => window.drags.push([name, e.payload]))});
        }
        return 'listening';)");
    ASSERT_EQ(result, "listening");

    DragSource source("file:///tmp/left%20behind.txt", 200);
    ASSERT_TRUE(source.place_beside(window().gtk_window()));

    // Over the web view in steps, back over the source in steps, released there.
    bool moved = xdotool({"mousemove", "50", "50"}) && xdotool({"mousedown", "1"});
    spin_for(std::chrono::milliseconds(100));
    std::vector<int> path;
    for (int step = 1; step <= 8; ++step) {
        path.push_back(50 + step * 60);
    }
    for (int step = 7; step >= 0; --step) {
        path.push_back(50 + step * 20);
    }
    for (int x : path) {
        if (!moved) {
            break;
        }
        moved = xdotool({"mousemove", std::to_string(x), "60"});
        spin_for(std::chrono::milliseconds(100));
    }
    moved = moved && xdotool({"mouseup", "1"});
    ASSERT_TRUE(moved) << "xdotool could not move the pointer";

    // The leave is the last event the drag causes.
    spin_until(
        [&] {
            result = run("return window.drags;");
            return result.is_array() && !result.empty() && result.back()[0] == "drag-leave";
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(result.is_array()) << result;
    std::vector<std::string> kinds;
    for (const Json& event : result) {
        if (kinds.empty() || kinds.back() != event[0]) {
            kinds.push_back(event[0]);
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"drag-enter", "drag-over", "drag-leave"})) << result;
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.front()[1]["paths"], Json{"/tmp/left behind.txt"}) << result;
    EXPECT_EQ(result.back()[1], nullptr) << "a leave carries no payload";
}

}  // namespace
}  // namespace pelorin::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new pelorin::testing::BridgeTestEnvironment);
    return RUN_ALL_TESTS();
}
