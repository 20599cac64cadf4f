// The page API `__SHELL__` in a real WebKitGTK web view under Xvfb, on pages of the
// local HTTPS test web application:
// - the table of every function (tests/page_api/page_api_table.js) in a web view that
//   has only the five page API scripts, with `mocks.mockIPC` playing the bridge;
// - the plug-in scripts in a page where the core script did not run;
// - the object in a page with the whole bridge, calls answered by the real shell.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/menu/menu.h"
#include "app/menu/tray_icon.h"
#include "base/signal.h"
#include "config/page_api_scripts.h"
#include "page_api_table_js.h"
#include "page_test.h"
#include "temp_folder.h"

namespace pelorin::testing {
namespace {

using Json = nlohmann::json;

// A window with a web view whose pages get only the given scripts, no bridge.
class BareWebView {
public:
    explicit BareWebView(const std::vector<std::string_view>& scripts) {
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        for (std::string_view source : scripts) {
            std::string text(source);
            // The view is copied into a std::string because webkit_user_script_new takes a
            // NUL-terminated C string and a string_view carries no terminator. Each script is
            // injected into the top frame at document start, so it runs before any script of the
            // loaded page.
            WebKitUserScript* script = webkit_user_script_new(
                text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(manager, script);
            // The manager keeps its own reference to the added script, so the local reference is
            // dropped at once.
            webkit_user_script_unref(script);
        }
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
        // The view now holds the manager, so the reference from webkit_user_content_manager_new is
        // released here.
        g_object_unref(manager);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);
    }
    // Destroying the toplevel also destroys the web view it contains, so m_view is never released
    // on its own.
    ~BareWebView() { gtk_widget_destroy(m_window); }
    // Copying is deleted because each object destroys its window; two copies would destroy the
    // same widget twice.
    BareWebView(const BareWebView&) = delete;
    BareWebView& operator=(const BareWebView&) = delete;

    // Returns true once load-changed reports WEBKIT_LOAD_FINISHED within 20 seconds, and false on
    // timeout. The closure owns the flag through a shared pointer, so it does not depend on this
    // stack frame.
    bool load(const std::string& url) {
        auto finished = std::make_shared<bool>(false);
        gulong handler = connect<void(WebKitWebView*, WebKitLoadEvent)>(
            m_view, "load-changed", [finished](WebKitWebView*, WebKitLoadEvent event) {
                // Only the finished stage counts; earlier stages such as started or committed
                // leave the flag false.
                if (event == WEBKIT_LOAD_FINISHED) {
                    *finished = true;
                }
            });
        webkit_web_view_load_uri(m_view, url.c_str());
        bool done = spin_until([&] { return *finished; }, std::chrono::seconds(20));
        // The handler is disconnected before returning, so a later load of the same view does not
        // set this call's flag.
        g_signal_handler_disconnect(m_view, handler);
        return done;
    }

    // The bodies given here use top-level `return` and `await`, and the value they return comes
    // back as Json.
    Json run(const std::string& body) { return run_in_page(m_view, body); }

private:
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
};

using Shell = PageTest;

// ---------------------------------------------------------------------------------
// The table, with the mocked bridge

TEST(PageApiTable, EveryFunctionSendsWhatTheTableSays) {
    // The view gets all five page API scripts and no bridge, so `mocks.mockIPC` in the table
    // script answers the calls.
    BareWebView view(page_api_scripts().scripts);
    ASSERT_TRUE(view.load(app_url() + "/index.html?table"));
    // Errors thrown outside the table's own calls are collected by the window listener. The runner
    // reads them through a function, so it sees the list as it stands at the moment it asks.
    Json result = view.run(std::string(page_api_table_js) + R"(
        const uncaught = [];
        window.addEventListener('error', (e) => uncaught.push(e.error ? e.error.message : e.message));
        return await runPageApiTable({uncaughtErrors: () => uncaught});)");
    // Without this check a script that failed would leave "failures" absent. On the non-const
    // Json, operator[] would then insert null, and iterating null reports nothing, so the loop
    // would pass silently.
    ASSERT_TRUE(result.contains("failures")) << result;
    // Each failing row becomes a separate gtest failure, so one run reports every broken row
    // instead of stopping at the first.
    for (const Json& failure : result["failures"]) {
        ADD_FAILURE() << failure["row"].get<std::string>() << ": "
                      << failure["problem"].get<std::string>();
    }
    for (const Json& path : result["uncovered"]) {
        ADD_FAILURE() << path.get<std::string>() << " has no row in the table";
    }
    // A floor on the row count catches a runner that stopped early, which would otherwise show no
    // failures and no uncovered paths.
    EXPECT_GT(result["rows"].get<int>(), 300);
}

TEST(PageApiWithoutCore, ThePlugInScriptsLeaveThePageAlone) {
    std::vector<std::string_view> scripts = page_api_scripts().scripts;
    // The size is pinned at five before the first entry is erased. The test relies on that first
    // entry being the core script, so the four plug-in scripts remain.
    ASSERT_EQ(scripts.size(), 5u);
    scripts.erase(scripts.begin());
    BareWebView view(scripts);
    ASSERT_TRUE(view.load(app_url() + "/index.html?no-core"));
    // The plug-in scripts must define nothing without the core. `__SHELL__` stays undefined, none
    // of the plug-in names appears on window, and the page's own `window.opener` is still null.
    Json result = view.run(R"(
        return {shell: typeof window.__SHELL__,
                inWindow: ['autostart', 'deepLink', 'notification'].filter((name) => name in window),
                opener: window.opener};)");
    EXPECT_EQ(result,
              (Json{{"shell", "undefined"}, {"inWindow", Json::array()}, {"opener", nullptr}}));
}

// ---------------------------------------------------------------------------------
// The object in a page of the shell

TEST_F(Shell, TwelveEnumerableNamespacesAndFourFixedOnes) {
    // Assignment in sloppy mode, assignment in strict mode and `delete` together probe the opener
    // descriptor. A non-writable, non-configurable property ignores the first, throws TypeError on
    // the second and makes `delete` return false.
    Json result = run(R"(
        const shell = window.__SHELL__;
        const keys = Object.keys(shell).sort();
        const frozen = keys.every((k) => Object.isFrozen(shell[k]) && Object.getPrototypeOf(shell[k]) === null);
        const plugins = ['autostart', 'deepLink', 'notification', 'opener'].map((name) => {
          const d = Object.getOwnPropertyDescriptor(shell, name);
          return [name, d.writable, d.enumerable, d.configurable, typeof d.value];
        });
        const opener = shell.opener;
        shell.opener = null;  // sloppy mode here: fails silently
        let strict;
        try { (function () { 'use strict'; shell.opener = null; })(); strict = 'assigned'; }
        catch (e) { strict = e instanceof TypeError ? 'TypeError' : String(e); }
        const gone = delete shell.opener;
        const descriptor = Object.getOwnPropertyDescriptor(window, '__SHELL__');
        return {keys, frozen, plugins, unchanged: shell.opener === opener, strict, gone,
                global: [descriptor.writable, descriptor.enumerable], isShell: shell.core.isShell()};)");
    // Object.keys lists only enumerable members, sorted here alphabetically. The four plug-in
    // namespaces are absent because they are defined non-enumerable.
    EXPECT_EQ(result["keys"], (Json{"app", "core", "dpi", "event", "image", "menu", "mocks", "path",
                                    "tray", "viewWindow", "webview", "window"}));
    EXPECT_EQ(result["frozen"], true);
    // Each row is [name, writable, enumerable, configurable, typeof value]. All four are fixed
    // objects that cannot be replaced or removed.
    EXPECT_EQ(result["plugins"], Json::parse(R"([["autostart", false, false, false, "object"],
        ["deepLink", false, false, false, "object"], ["notification", false, false, false, "object"],
        ["opener", false, false, false, "object"]])"));
    EXPECT_EQ(result["unchanged"], true);
    EXPECT_EQ(result["strict"], "TypeError");
    EXPECT_EQ(result["gone"], false);
    // Only the members are locked. The `__SHELL__` property on window itself is still writable and
    // enumerable.
    EXPECT_EQ(result["global"], (Json{true, true}));
    EXPECT_EQ(result["isShell"], true);
}

TEST_F(Shell, CallsAreAnsweredByTheShellThroughTheBridge) {
    // Each call is wrapped in `settle`, whose result the expectations read as {ok: value} or
    // {error: message}. A command the grants refuse comes back as an error naming it as
    // "plugin:<plugin>|<command>".
    Json result = run(R"(
        const shell = window.__SHELL__;
        const current = shell.window.getCurrentWindow();
        return {
          version: await settle(shell.app.getVersion()),
          name: await settle(shell.app.getName()),
          openUrl: await settle(shell.opener.openUrl('https://example.org/')),
          unregister: await settle(shell.deepLink.unregister('pelorin')),
          request: await settle(shell.core.requestPermissions('notification')),
          check: await settle(shell.core.checkPermissions('notification')),
          back: await settle(shell.app.onBackButtonPress(() => {})),
          setTitle: await settle(current.setTitle('x')),
          labels: [current.label, shell.webview.getCurrentWebview().label],
          sep: [shell.path.sep(), shell.path.delimiter()],
        };)");
    // The version and the name are the test application's, read by the shell.
    EXPECT_EQ(result["version"], (Json{{"ok", "0.1.1"}}));
    EXPECT_EQ(result["name"], (Json{{"ok", "Pelorin"}}));
    // `openUrl` maps to the command opener|open_url, and `unregister` maps to
    // deep-link|unregister; both are refused.
    EXPECT_EQ(result["openUrl"],
              (Json{{"error", "Command plugin:opener|open_url not allowed by ACL"}}));
    EXPECT_EQ(result["unregister"],
              (Json{{"error", "Command plugin:deep-link|unregister not allowed by ACL"}}));
    EXPECT_EQ(
        result["request"],
        (Json{{"error", "Command plugin:notification|request_permissions not allowed by ACL"}}));
    // Granted: whatever answers it (this test application has no notification plug-in),
    // it is not the access refusal.
    ASSERT_TRUE(result["check"].is_object()) << result;
    // A dump of the granted answer must not contain the refusal text. Any other content, error or
    // value, is accepted.
    EXPECT_EQ(result["check"].dump().find("not allowed by ACL"), std::string::npos)
        << result["check"];
    EXPECT_EQ(result["back"],
              (Json{{"error", "Command plugin:app|registerListener not allowed by ACL"}}));
    EXPECT_EQ(result["setTitle"],
              (Json{{"error", "Command plugin:window|set_title not allowed by ACL"}}));
    // The labels are read without `await`, from the page objects, with no round trip to the shell.
    EXPECT_EQ(result["labels"], (Json{"main", "main"}));
    // `sep` and `delimiter` are synchronous and give the POSIX values.
    EXPECT_EQ(result["sep"], (Json{"/", ":"}));
}

// The read-only window and web-view questions that the grants allow, answered by the
// shell's window and web-view sets and converted by the page API.
TEST_F(Shell, WindowQuestionsComeBackAsPageObjects) {
    // The geometry answers arrive as plain data and are wrapped by the page API in the classes of
    // `shell.dpi`.
    Json result = run(R"(
        const shell = window.__SHELL__;
        const current = shell.window.getCurrentWindow();
        const both = shell.viewWindow.getCurrentViewWindow();
        const size = await current.innerSize();
        const position = await both.position();
        const webviewSize = await both.size();
        return {
          title: await current.title(),
          setTitle: await settle(current.setTitle('x')),
          size: [size instanceof shell.dpi.PhysicalSize, size.width > 0, size.height > 0],
          position: position instanceof shell.dpi.PhysicalPosition,
          webviewSize: webviewSize instanceof shell.dpi.PhysicalSize,
          windows: (await shell.window.getAllWindows()).map((w) => w.label),
          webviews: (await shell.webview.getAllWebviews()).map((v) => [v.label, v.window.label]),
          byLabel: (await shell.window.Window.getByLabel('main')).label,
        };)");
    EXPECT_EQ(result["title"], "bridge test") << result;
    EXPECT_EQ(result["setTitle"],
              (Json{{"error", "Command plugin:window|set_title not allowed by ACL"}}));
    // Only the class and positive dimensions are checked, since the actual size depends on the
    // display the window runs on.
    EXPECT_EQ(result["size"], (Json{true, true, true}));
    EXPECT_EQ(result["position"], true);
    EXPECT_EQ(result["webviewSize"], true);
    // The fixture's page has exactly one window and one web view, both labelled "main", and the
    // web view's `window` points back to it.
    EXPECT_EQ(result["windows"], (Json{"main"}));
    EXPECT_EQ(result["webviews"], Json::parse(R"([["main", "main"]])"));
    EXPECT_EQ(result["byLabel"], "main");
}

// The creation events are the object's own: neither the refused create command's error
// nor a listener or an emit of them produces an event command.
TEST_F(Shell, CreationEventsNeverReachTheShell) {
    Json result = run(R"(
        const sent = [];
        const realFetch = window.fetch;
        window.fetch = (input, init) => {
          const url = String(input);
          if (url.startsWith('ipc:')) sent.push(decodeURIComponent(url.slice('ipc://localhost/'.length)));
          return realFetch(input, init);
        };
        const shell = window.__SHELL__;
        const outcome = await new Promise((resolve) => {
          const w = new shell.window.Window('second', {title: 'x'});
          w.once('shell://created', () => resolve('created'));
          w.listen('shell://error', (e) => resolve(e));
        });
        const current = shell.window.getCurrentWindow();
        const got = [];
        const stop = await current.listen('shell://created', (e) => got.push(e));
        await current.emit('shell://created', 1);
        await current.emitTo('main', 'shell://error', 2);
        stop();
        window.fetch = realFetch;
        return {outcome, got, sent};)");
    EXPECT_EQ(result["outcome"], Json::parse(R"({"event": "shell://error", "id": -1,
        "payload": "Command plugin:window|create not allowed by ACL"})"));
    EXPECT_EQ(result["got"],
              Json::parse(R"([{"event": "shell://created", "id": -1, "payload": 1}])"));
    // Of everything the script did, only the create command went through fetch; the listen, emit
    // and emitTo calls sent nothing.
    EXPECT_EQ(result["sent"], (Json{"plugin:window|create"}));
}

// A channel of the page API fed by a command of the shell: a large first message goes
// through the fetch and arrives after the small ones, yet the handler sees the order
// the shell sent; the end marker then unregisters the channel's callback.
TEST_F(Shell, ChannelsRestoreTheShellsOrderAndEnd) {
    // The handler records an object message by the length of its JSON, so {json: 9000} shows up as
    // 9000. It throws on its first call, and the later messages must still arrive. The loop waits
    // up to 200 × 20 ms = 4 s for three messages and for the channel's id to leave `S.callbacks`.
    Json result = run(R"(
        const shell = window.__SHELL__;
        const received = [];
        const uncaught = [];
        window.addEventListener('error', (e) => uncaught.push(e.error ? e.error.message : e.message));
        const channel = new shell.core.Channel();
        channel.onmessage = (m) => {
          received.push(typeof m === 'object' ? JSON.stringify(m).length : m);
          if (received.length === 1) throw new Error('the first handler call failed');
        };
        await shell.core.invoke('plugin:test|channel', {channel, messages: [{json: 9000}, {json: 10}, {json: 11}]});
        for (let i = 0; i < 200 && (received.length < 3 || S.callbacks.has(channel.id)); ++i) await sleep(20);
        return {received, open: S.callbacks.has(channel.id), uncaught};)");
    // The messages arrive in the order sent, 9000 then 10 then 11, although the 9000 one took the
    // slower fetch path.
    EXPECT_EQ(result["received"], (Json{9000, 10, 11}));
    // After the end marker the channel's callback is gone from `S.callbacks`.
    EXPECT_EQ(result["open"], false);
    // Re-thrown once, for the page to see (as "Script error." when the handler's script
    // is not the page's own).
    EXPECT_EQ(result["uncaught"].size(), 1u) << result["uncaught"];
}

TEST_F(Shell, EventsOfThePageApiRoundTripThroughTheShell) {
    // The first emit reaches three listeners: the global one, the once one and the window's. By
    // the second emit the once listener has fired and the other two are unlistened, so neither the
    // emit nor the emitTo to "main" adds anything. The result is sorted by tag because delivery
    // order is not fixed.
    Json result = run(R"(
        const shell = window.__SHELL__;
        const got = [];
        const unlisten = await shell.event.listen('page-api-test', (e) => got.push(['any', e.payload]));
        await shell.event.once('page-api-test', (e) => got.push(['once', e.payload]));
        const byWindow = await shell.window.getCurrentWindow().listen('page-api-test',
                                                                      (e) => got.push(['window', e.payload]));
        await shell.event.emit('page-api-test', {n: 1});
        await sleep(200);
        await unlisten();
        await byWindow();
        await shell.event.emit('page-api-test', {n: 2});
        await shell.event.emitTo('main', 'page-api-test', {n: 3});
        await sleep(200);
        return got.sort((a, b) => a[0].localeCompare(b[0]));)");
    // Each listener fired exactly once, with {n: 1}.
    EXPECT_EQ(result,
              Json::parse(R"([["any", {"n": 1}], ["once", {"n": 1}], ["window", {"n": 1}]])"));
}

// The mocks are for pages without the shell: in a page of the shell the bridge's own
// members cannot be replaced, so a page script cannot put itself between the page and
// the shell that way.
// What the page API's values become on their way to the shell: maps, byte arrays and
// buffers as plain data, objects with a bridge form as that form, at any depth; the
// shell echoes the arguments it read.
TEST_F(Shell, PayloadsReachTheShellAsPlainData) {
    // The `echo` test command returns the arguments as the shell read them, so each value shows
    // its converted form.
    Json result = run(R"(
        const { core, dpi } = window.__SHELL__;
        const echo = (args) => core.invoke('plugin:test|echo', args).then((r) => r.args);
        const channel = new core.Channel();
        return {
          nested: await echo({
            map: new Map([['a', 1], ['b', [2]]]),
            bytes: new Uint8Array([1, 255]),
            buffer: new Uint8Array([7, 8]).buffer,
            size: new dpi.LogicalSize(3, 4),
            wrapped: [new dpi.Size(new dpi.PhysicalSize(5, 6)), null, 'text', true],
          }),
          channel: (await echo({ channel }))
            .channel === '__CHANNEL__:' + channel.id,
          plain: await echo({ n: 1.5, s: 'x', list: [1, 'y', false], none: null }),
        };)");
    // A Map becomes an object, and a Uint8Array or an ArrayBuffer becomes an array of numbers.
    // LogicalSize becomes {width, height}, and a Size wrapping a PhysicalSize becomes {"Physical":
    // {...}}, also inside an array.
    EXPECT_EQ(result["nested"], Json::parse(R"({"map": {"a": 1, "b": [2]}, "bytes": [1, 255],
        "buffer": [7, 8], "size": {"width": 3, "height": 4},
        "wrapped": [{"Physical": {"width": 5, "height": 6}}, null, "text", true]})"));
    // A channel is sent as the string "__CHANNEL__:" followed by its id.
    EXPECT_EQ(result["channel"], true);
    EXPECT_EQ(result["plain"],
              Json::parse(R"({"n": 1.5, "s": "x", "list": [1, "y", false], "none": null})"));
}

// Every call goes to the address of its own command, also when a page calls more
// distinct commands than the page keeps addresses for, and with keys that need
// encoding.
TEST_F(Shell, EveryCallReachesItsOwnCommand) {
    // The loop makes 300 distinct command keys. Odd indices get the suffix " é/?#%", which must be
    // URL-encoded: index 0 has none, and index 299 has it.
    Json result = run(R"(
        const { invoke } = window.__SHELL__.core;
        const refused = [];
        for (let i = 0; i < 300; i++) {
          const key = 'plugin:test|missing ' + i + (i % 2 ? ' é/?#%' : '');
          refused.push(await settle(invoke(key)));
        }
        const again = await settle(invoke('plugin:test|missing 7 é/?#%'));
        const echoed = await invoke('plugin:test|echo', { i: 1 });
        return { first: refused[0], odd: refused[299], again, echoed: echoed.args };)");
    // Each refusal echoes its own key, so a mix-up between addresses would show as the wrong
    // number or a lost suffix.
    EXPECT_EQ(result["first"],
              (Json{{"error", "Command plugin:test|missing 0 not allowed by ACL"}}));
    EXPECT_EQ(result["odd"],
              (Json{{"error", "Command plugin:test|missing 299 é/?#% not allowed by ACL"}}));
    // Key 7 is called again after 292 later distinct keys, and it still reaches its own command.
    EXPECT_EQ(result["again"],
              (Json{{"error", "Command plugin:test|missing 7 é/?#% not allowed by ACL"}}));
    // A real command still works after the 301 refusals.
    EXPECT_EQ(result["echoed"], (Json{{"i", 1}}));
}

// The menu, tray, path and image objects of the page API against the real command sets:
// every argument the page API names must be the one its command reads. A required one
// that drifted fails its call; an optional one would be silently dropped, so what it
// carries is read back from the shell's objects.
TEST_F(Shell, MenuTrayPathAndImageFunctionsReachTheRealCommandSets) {
    // The temporary folder receives the tray icon files, and its path is inlined into the script
    // as a quoted `iconFolder`.
    test_support::TempFolder icons("pelorin-page-api-icons");
    // The image is 2 × 1 pixels of RGBA, so 8 bytes. The menu is built as [item, sub], then append
    // gives [item, sub, icon], prepend gives [copy, item, sub, icon], and insert at 2 gives [copy,
    // item, ins, sub, icon]. Removing icon and then index 0 leaves [say, ins, sub].
    Json r = run("const iconFolder = " + quoted(std::string_view(icons.path())) + R"(;
        const { image, menu, path, tray } = window.__SHELL__;
        window.picked = [];
        const img = await image.Image.new([255, 0, 0, 255, 0, 255, 0, 255], 2, 1);
        const out = {size: await img.size(), rgba: Array.from(await img.rgba())};

        const item = await menu.MenuItem.new({id: 'say', text: 'Say', accelerator: 'Ctrl+S',
                                              action: (id) => window.picked.push(id)});
        const check = await menu.CheckMenuItem.new({id: 'check', text: 'Check', checked: true});
        const icon = await menu.IconMenuItem.new({id: 'pic', text: 'Pic', icon: img});
        const copy = await menu.PredefinedMenuItem.new({item: 'Copy', text: 'Copy it'});
        const sub = await menu.Submenu.new({id: 'sub', text: 'Sub', items: [check]});
        const m = await menu.Menu.new({id: 'top', items: [item, sub]});
        await m.append(icon);
        await m.prepend(copy);
        await m.insert({id: 'ins', text: 'Inserted'}, 2);
        await item.setText('Say it');
        await item.setAccelerator('Ctrl+Q');
        await check.setChecked(false);
        await icon.setIcon(img);
        await sub.setEnabled(false);
        out.menu = {
          ids: [item.id, check.id, icon.id, copy.id, sub.id, m.id],
          text: await item.text(), copyText: await copy.text(), subEnabled: await sub.isEnabled(),
          checked: await check.isChecked(), enabled: await item.isEnabled(),
          found: (await m.get('ins')).constructor.name,
          kinds: (await m.items()).map((entry) => entry.kind),
          subKinds: (await sub.items()).map((entry) => entry.kind),
        };
        await m.remove(icon);
        out.menu.removedAt = (await m.removeAt(0)).kind;
        out.menu.after = (await m.items()).map((entry) => entry.id);
        window.sayRid = item.rid;

        const t = await tray.TrayIcon.new({id: 'page-api', tooltip: 'Tip', title: 'Title', icon: img,
                                           menu: m, action: () => {}});
        await t.setTitle('Title 2');
        await t.setTooltip('Tip 2');
        await t.setTempDirPath(iconFolder);
        await t.setIcon(img);
        await t.setMenu(sub);
        out.tray = {
          id: t.id, byId: (await tray.TrayIcon.getById('page-api')).rid === t.rid,
          calls: await Promise.all([t.setVisible(false), t.setIconAsTemplate(true),
                                    t.setMenuOnLeftClick(true), t.setShowMenuOnLeftClick(false),
                                    t.setShowMenuOnRightClick(true), t.showMenu(),
                                    t.setNativeIcon(menu.NativeIcon.Add), t.setIconTemplated(img),
                                    t.setIconWithAsTemplate(img, true)].map(settle)),
        };
        window.trayRid = t.rid;

        out.path = {
          join: await path.join('a', '', 'b'), normalize: await path.normalize('a/b/../c/'),
          dirname: await path.dirname('/a/b'), extname: await path.extname('a.tar.gz'),
          basename: await path.basename('/x/a.txt', '.txt'), absolute: await path.isAbsolute('/x'),
          resolve: await path.resolve('/a', 'b', '../c'), home: await path.homeDir(),
          resource: await path.resolveResource('x/../y'), sep: path.sep(),
        };
        await img.close();
        out.closed = await settle(img.size());
        out.rid = img.rid;
        return out;)");
    // A thrown script would show up as "exception"; stopping here keeps the field checks below
    // from reading nulls.
    ASSERT_FALSE(r.contains("exception")) << r;

    EXPECT_EQ(r["size"], Json::parse(R"({"width": 2, "height": 1})"));
    EXPECT_EQ(r["rgba"], Json::parse("[255, 0, 0, 255, 0, 255, 0, 255]"));
    // After `close` the image's resource id is invalid, and the error names that id.
    EXPECT_EQ(r["closed"],
              (Json{{"error", "The resource id " + r["rid"].dump() + " is invalid."}}));

    const Json& m = r["menu"];
    // The predefined item was created without an id, so its id is compared with itself and any
    // generated value passes.
    EXPECT_EQ(m["ids"], (Json{"say", "check", "pic", m["ids"][3], "sub", "top"}));
    EXPECT_EQ(m["text"], "Say it");
    EXPECT_EQ(m["copyText"], "Copy it");
    EXPECT_EQ(m["subEnabled"], false);
    EXPECT_EQ(m["checked"], false);
    EXPECT_EQ(m["enabled"], true);
    EXPECT_EQ(m["found"], "MenuItem");
    // The kinds follow the insertion trace above; the inserted plain entry reports "MenuItem".
    EXPECT_EQ(m["kinds"], (Json{"Predefined", "MenuItem", "MenuItem", "Submenu", "Icon"}));
    EXPECT_EQ(m["subKinds"], (Json{"Check"}));
    // `removeAt(0)` removed the prepended Copy item, so the removed entry is the predefined one.
    EXPECT_EQ(m["removedAt"], "Predefined");
    EXPECT_EQ(m["after"], (Json{"say", "ins", "sub"}));

    // What the shell holds: the accelerator and the icon the page set, and the action
    // that a click on the item reaches.
    auto say = window().webview_resources().get<MenuResource>(
        g_fixture->run("return window.sayRid;").get<ResourceId>());
    // The item the page made must be among the web view's menu resources under the id the page
    // stored.
    ASSERT_NE(say, nullptr);
    // Only the presence of the accelerator is checked, which shows the `setAccelerator` argument
    // reached the shell.
    ASSERT_TRUE(say->object->accelerator().has_value());
    // Activating the item from the shell side delivers its action to the page asynchronously,
    // hence the polling below.
    say->object->activate();
    Json picked;
    EXPECT_TRUE(spin_until(
        [&] {
            picked = g_fixture->run("return window.picked;");
            return picked.is_array() && !picked.empty();
        },
        std::chrono::seconds(20)));
    // The page's action received the item's id.
    EXPECT_EQ(picked, (Json{"say"}));

    const Json& t = r["tray"];
    EXPECT_EQ(t["id"], "page-api");
    EXPECT_EQ(t["byId"], true);
    // All nine tray setters and `showMenu` answered {ok: null}, so each argument name matched one
    // the command reads.
    EXPECT_EQ(t["calls"], Json(std::vector<Json>(9, Json{{"ok", nullptr}})));
    auto rid = g_fixture->run("return window.trayRid;").get<ResourceId>();
    // The tray lives among the application's resources, not the web view's.
    auto shown = app().resources().get<TrayIcon>(rid);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), "Title 2");
    EXPECT_EQ(shown->tooltip(), "Tip 2");
    EXPECT_FALSE(shown->visible());
    ASSERT_NE(shown->menu(), nullptr);
    // `setMenu(sub)` replaced the menu first given at creation.
    EXPECT_EQ(shown->menu()->id(), "sub");
    // The icon file was written into the folder passed to `setTempDirPath`.
    EXPECT_EQ(shown->icon_file().parent_path(), icons.path());
    EXPECT_TRUE(std::filesystem::exists(shown->icon_file()));
    shown.reset();
    // `removeById` resolves to undefined, which comes back as null, and the tray then disappears
    // from the application's resources.
    EXPECT_EQ(run("return await window.__SHELL__.tray.TrayIcon.removeById('page-api');"), nullptr);
    EXPECT_EQ(app().resources().get<TrayIcon>(rid), nullptr);

    const Json& p = r["path"];
    // `join` drops the empty segment ("a", "", "b" gives "a/b"). `normalize` folds ".." but keeps
    // the trailing slash, and `extname` gives only the last extension, without its dot.
    EXPECT_EQ(p["join"], "a/b");
    EXPECT_EQ(p["normalize"], "a/c/");
    EXPECT_EQ(p["dirname"], "/a");
    EXPECT_EQ(p["extname"], "gz");
    EXPECT_EQ(p["basename"], "a");
    EXPECT_EQ(p["absolute"], true);
    EXPECT_EQ(p["resolve"], "/a/c");
    EXPECT_EQ(p["home"], g_get_home_dir());
    // `resolveResource` does not fold "x/../y" into "y"; the ".." segment becomes "_up_".
    EXPECT_TRUE(p["resource"].get<std::string>().ends_with("/x/_up_/y")) << p["resource"];
    EXPECT_EQ(p["sep"], "/");
}

// The application set of this program has no listener commands: taking a plug-in
// listener of it off again is answered as for any command the set does not know.
TEST_F(Shell, RemovingAnApplicationListenerIsAnsweredNotFound) {
    // The three removal calls differ in their arguments, yet all get the same answer. The version
    // call then shows the page still works.
    Json result = run(R"(
        const { core } = window.__SHELL__;
        return {
          unregister: await settle(new core.PluginListener('app', 'back-button', 7).unregister()),
          direct: await settle(S.invoke('plugin:app|remove_listener', {event: 'back-button',
                                                                       channelId: 7})),
          again: await settle(S.invoke('plugin:app|remove_listener', {})),
          version: await core.invoke('plugin:app|version'),
        };)");
    // The not-found message names only "remove_listener", without the plugin prefix.
    const Json not_found{{"error", "Command remove_listener not found"}};
    EXPECT_EQ(result["unregister"], not_found);
    EXPECT_EQ(result["direct"], not_found);
    EXPECT_EQ(result["again"], not_found) << "it is not an argument error: nothing reads them";
    EXPECT_EQ(result["version"], "0.1.1") << "the page goes on working";
}

TEST_F(Shell, MocksCannotReplaceTheRealBridge) {
    // In a page of the shell, `mockIPC` throws a TypeError, and the following version call is
    // still answered by the real shell.
    Json result = run(R"(
        const shell = window.__SHELL__;
        let outcome;
        try { shell.mocks.mockIPC(() => 'mocked'); outcome = 'replaced'; }
        catch (e) { outcome = e instanceof TypeError ? 'TypeError' : String(e); }
        return {outcome, version: await shell.app.getVersion()};)");
    EXPECT_EQ(result, (Json{{"outcome", "TypeError"}, {"version", "0.1.1"}}));
}

}  // namespace
}  // namespace pelorin::testing

// Google Test owns the environment passed to AddGlobalTestEnvironment and sets it up before the
// first test.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new pelorin::testing::BridgeTestEnvironment);
    return RUN_ALL_TESTS();
}
