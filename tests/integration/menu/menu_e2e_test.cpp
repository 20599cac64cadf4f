// Menus and trays end to end: a page of the local HTTPS test web application in a real
// WebKitGTK web view under Xvfb calls "plugin:menu|..." and "plugin:tray|..." through
// the page bridge. What the commands change is read where users see it: the window's
// menu bar widgets, context menus clicked with real X pointer events (xdotool), and
// tray menus read and clicked over com.canonical.dbusmenu on the private session bus by
// tests/integration/tray/panel.py, as a desktop panel does. The program's own tray is
// built as the program builds it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_thread.h"
#include "app/menu/tray_icon.h"
#include "menu_windows.h"
#include "page_test.h"
#include "shell/tray.h"

// From GDK's X11 backend (gdkx.h drags in Xlib, whose macros clash with our names).
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace pelorin::testing {
namespace {

using Json = nlohmann::json;

// Shorthands every page body gets: M and T call the menu and tray sets, sink() makes a
// page channel whose messages collect in the returned array. "new" always carries a
// handler channel, as the page API sends it; a body that does not care gets one that
// drops what it hears.
constexpr std::string_view kHelpers = R"(
const withHandler = (cmd, args) => cmd === 'new' && !('handler' in (args || {}))
  ? Object.assign({handler: '__CHANNEL__:' + S.transformCallback(() => {})}, args) : (args || {});
const M = (cmd, args) => S.invoke('plugin:menu|' + cmd, withHandler(cmd, args));
const T = (cmd, args) => S.invoke('plugin:tray|' + cmd, withHandler(cmd, args));
window.sinks = window.sinks || {};
const sink = (name) => {
  const got = window.sinks[name] = [];
  return '__CHANNEL__:' + S.transformCallback((m) => { if (!m.end) got.push(m.message); });
};
)";

class Menus : public PageTest {
protected:
    // Prepends kHelpers so that every body can use M, T and sink. What the body returns comes back
    // as JSON; the tests treat an "exception" key in it as a failed body.
    Json run(const std::string& body) { return PageTest::run(std::string(kHelpers) + body); }
};

// ---------------------------------------------------------------------------------
// GTK views, X pointer events and the panel

std::vector<GtkWidget*> children_of(GtkWidget* container) {
    // Returns an empty vector for a null or non-container widget, so callers can recurse into
    // leaves without checks.
    std::vector<GtkWidget*> out;
    if (container == nullptr || !GTK_IS_CONTAINER(container)) {
        return out;
    }
    // The list is newly allocated but takes no references on the widgets, so only the list is
    // freed. The pointers stay valid while the container holds them.
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* l = list; l != nullptr; l = l->next) {
        out.push_back(GTK_WIDGET(l->data));
    }
    g_list_free(list);
    return out;
}

// Searches depth first, starting with the widget itself, and returns the first label found. A menu
// item's accelerator label is a GtkLabel, which is how the accelerator is read later.
GtkLabel* label_in(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) {
        return GTK_LABEL(widget);
    }
    for (GtkWidget* child : children_of(widget)) {
        if (GtkLabel* found = label_in(child)) {
            return found;
        }
    }
    return nullptr;
}

std::string label_text(GtkWidget* item) {
    GtkLabel* label = label_in(item);
    // An item with no label anywhere below it, such as a separator, reads as "".
    return label != nullptr ? gtk_label_get_text(label) : "";
}

// The entries of a menu shell as a user reads them.
std::vector<std::string> labels_of(GtkWidget* shell) {
    std::vector<std::string> out;
    for (GtkWidget* item : children_of(shell)) {
        // Separators show as "---" so that they stay visible in the compared lists.
        out.push_back(GTK_IS_SEPARATOR_MENU_ITEM(item) ? "---" : label_text(item));
    }
    return out;
}

// Looks at direct children only. Entries of a submenu are reached through
// gtk_menu_item_get_submenu first.
GtkWidget* item_labelled(GtkWidget* shell, std::string_view text) {
    for (GtkWidget* item : children_of(shell)) {
        if (label_text(item) == text) {
            return item;
        }
    }
    return nullptr;
}

// Runs a program to its end while the main loop keeps serving; its standard output.
std::string run_tool(const std::vector<std::string>& argv, int* status = nullptr) {
    // The char pointers point into argv's strings, which outlive the spawn. The array ends with
    // the null that the spawn functions require.
    std::vector<char*> raw;
    for (const auto& arg : argv) {
        raw.push_back(const_cast<char*>(arg.c_str()));
    }
    raw.push_back(nullptr);
    GPid pid = 0;
    gint out_fd = -1;
    GError* error = nullptr;
    // Searching PATH lets "xdotool" be named bare. The child is not reaped automatically, so the
    // child watch below can collect its status.
    if (!g_spawn_async_with_pipes(nullptr, raw.data(), nullptr,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
                                  nullptr, nullptr, &pid, nullptr, &out_fd, nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << message;
        return "";
    }
    // finished and status are set by the watch callback, which runs only while the main loop is
    // iterated, as spin_until does.
    struct Done {
        bool finished = false;
        int status = 0;
    } done;
    g_child_watch_add(
        pid,
        [](GPid child, gint wait_status, gpointer data) {
            auto* d = static_cast<Done*>(data);
            d->finished = true;
            d->status = wait_status;
            // Closes the process handle once the status has been taken.
            g_spawn_close_pid(child);
        },
        &done);
    std::string output;
    char buffer[4096];
    // The panel prints one short line; reading it while the loop serves the bus.
    spin_until([&] { return done.finished; }, std::chrono::seconds(170));
    ssize_t n = 0;
    // Reads the pipe only after the child ended, until end of file.
    while ((n = read(out_fd, buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out_fd);
    if (status != nullptr) {
        *status = done.finished ? done.status : -1;
    }
    return output;
}

// What a panel sees of one of this process's tray items; clicks the entry with the
// label when given.
Json panel(const std::string& item, const std::string& click = "") {
    // The panel script gets this process's id and the item's object path, plus the label to click
    // when one is given.
    std::vector<std::string> argv{"/usr/bin/python3",
                                  PELORIN_SOURCE_DIR "/tests/integration/tray/panel.py",
                                  std::to_string(getpid()), item};
    if (!click.empty()) {
        argv.push_back(click);
    }
    int status = 0;
    std::string output = run_tool(argv, &status);
    EXPECT_EQ(status, 0) << "panel for " << item << ": " << output;
    std::istringstream lines(output);
    std::string line, last;
    // Only the last non-empty line counts, since that is where the panel prints its JSON summary
    // of the item.
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    // Parsing without exceptions turns malformed output into a discarded value instead of
    // throwing. No output at all gives a null Json.
    return last.empty() ? Json() : Json::parse(last, nullptr, false);
}

std::string item_path(std::string_view tray_id) {
    // Each character of the id that is not a letter or digit becomes '_'. So "too-large" gives
    // ".../trayicon_tray_app_too_large", and "4321-1" gives ".../trayicon_tray_app_4321_1".
    std::string path = "/org/ayatana/NotificationItem/trayicon_tray_app_";
    for (char c : tray_id) {
        path.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    }
    return path;
}

// The tray built in main before any test gets sequence number 1 after the process id.
std::string program_tray_id() { return std::to_string(getpid()) + "-1"; }

std::vector<std::string> entry_labels(const Json& seen) {
    std::vector<std::string> out;
    // An answer without "entries" gives an empty list.
    for (const auto& entry : seen.value("entries", Json::array())) {
        out.push_back(entry.value("label", ""));
    }
    return out;
}

// Another program holds the pointer while this lives: a menu of this process cannot
// take it then. The program grabs it, says "held" and keeps it until its input ends.
class PointerHeldElsewhere {
public:
    PointerHeldElsewhere() {
        // The script makes a 1×1 input-only, override-redirect window and tries to grab every
        // pointing device up to 100 times, 50 ms apart. On success it prints "held" and blocks
        // reading its stdin; otherwise it exits with 1.
        static constexpr const char* kGrabber = R"(
import sys, time, gi
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk
Gdk.init([])
display = Gdk.Display.get_default()
attributes = Gdk.WindowAttr()
attributes.wclass = Gdk.WindowWindowClass.INPUT_ONLY
attributes.window_type = Gdk.WindowType.TEMP
attributes.width = attributes.height = 1
attributes.override_redirect = True
window = Gdk.Window.new(display.get_default_screen().get_root_window(), attributes,
                        Gdk.WindowAttributesType.NOREDIR)
window.show()
display.sync()
seat = display.get_default_seat()
for _ in range(100):
    if seat.grab(window, Gdk.SeatCapabilities.ALL_POINTING, False, None, None, None, None) \
            == Gdk.GrabStatus.SUCCESS:
        display.sync()
        print('held', flush=True)
        sys.stdin.read()
        sys.exit(0)
    time.sleep(0.05)
sys.exit(1)
)";
        // The interpreter is named by its full path because the spawn flags below do not search
        // PATH.
        std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>("-c"),
                                const_cast<char*>(kGrabber), nullptr};
        GError* error = nullptr;
        // The child runs unreaped, and its stdin and stdout come back as pipe ends in m_input and
        // m_output.
        if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                      nullptr, nullptr, &m_pid, &m_input, &m_output, nullptr,
                                      &error)) {
            ADD_FAILURE() << "cannot start the grabbing program: " << error->message;
            g_error_free(error);
            return;
        }
        // It needs nothing of this process's loop: its first line is read as it comes.
        std::string line;
        char c = 0;
        // Reads byte by byte up to the first newline, without the main loop. If the script exits
        // without printing, read returns 0 and the line stays empty, so held() is false.
        while (read(m_output, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        m_held = line == "held";
    }
    ~PointerHeldElsewhere() {
        if (m_input >= 0) {
            close(m_input);  // the program ends, and the pointer is free with it
        }
        if (m_output >= 0) {
            close(m_output);
        }
        // Reaps the child after its stdin was closed, so the grab is gone before the destructor
        // returns.
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            g_spawn_close_pid(m_pid);
        }
    }
    PointerHeldElsewhere(const PointerHeldElsewhere&) = delete;
    PointerHeldElsewhere& operator=(const PointerHeldElsewhere&) = delete;

    bool held() const { return m_held; }

private:
    GPid m_pid = 0;
    // Write end of the script's stdin. The grab lasts as long as this stays open.
    int m_input = -1;
    int m_output = -1;
    bool m_held = false;
};

// Menu views that exist now, shown or not: every GtkMenu sits in a popup window of
// its own.
std::size_t menu_views() {
    // Each toplevel is a GtkBin, whose child tells whether it is a menu's popup window. The list
    // is freed, but its windows are not owned.
    GList* toplevels = gtk_window_list_toplevels();
    std::size_t count = 0;
    for (GList* l = toplevels; l != nullptr; l = l->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child != nullptr && GTK_IS_MENU(child)) {
            ++count;
        }
    }
    g_list_free(toplevels);
    return count;
}

// A real click of the pointer on a widget that is on screen.
void click_widget(GtkWidget* widget) {
    // The screen point is the origin of the widget's GDK window, plus the allocation offset for a
    // widget that draws into its parent's window, plus half the widget's size. An item at x 10,
    // width 80, in a window at screen x 100 is clicked at x 150.
    GdkWindow* gdk = gtk_widget_get_window(widget);
    ASSERT_NE(gdk, nullptr);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    GtkAllocation box{};
    gtk_widget_get_allocation(widget, &box);
    if (!gtk_widget_get_has_window(widget)) {
        x += box.x;
        y += box.y;
    }
    x += box.width / 2;
    y += box.height / 2;
    int status = 0;
    // --sync makes xdotool wait until the pointer has arrived. An ASSERT here returns only from
    // this function, not from the test.
    run_tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}, &status);
    ASSERT_EQ(status, 0);
    // Let the menu see the pointer arrive before the button goes down.
    spin_for(std::chrono::milliseconds(150));
    run_tool({"xdotool", "click", "1"}, &status);
    ASSERT_EQ(status, 0);
}

// ---------------------------------------------------------------------------------
// Objects, kinds and errors

TEST_F(Menus, NewObjectsTheirDefaultsAndTheKindChecks) {
    // settle, provided by the page, turns a call's outcome into {ok: value} or {error: message},
    // as the expectations compare it, so one failing call does not end the body. The Check is made
    // without options, and the plain item made right after gets the next numeric id.
    Json r = run(R"(
        const [checkRid, checkId] = await M('new', {kind: 'Check', options: null, handler: sink('c')});
        const [itemRid, itemId] = await M('new', {kind: 'MenuItem', options: {text: 'Plain'}});
        const [subRid] = await M('new', {kind: 'Submenu', options: {text: 'Sub'}});
        return {
          generated: /^[0-9]+$/.test(checkId), next: Number(itemId) === Number(checkId) + 1,
          checked: await M('is_checked', {rid: checkRid}),
          enabled: await M('is_enabled', {rid: checkRid, kind: 'Check'}),
          text: await M('text', {rid: checkRid, kind: 'Check'}),
          predefinedWithoutItem: await settle(M('new', {kind: 'Predefined', options: null})),
          textOfMenu: await settle(M('text', {rid: checkRid, kind: 'Menu'})),
          enabledOfPredefined: await settle(M('is_enabled', {rid: checkRid, kind: 'Predefined'})),
          submenuAsItem: await settle(M('text', {rid: subRid, kind: 'MenuItem'})),
          subRid, itemRid,
          unknownKind: await settle(M('text', {rid: itemRid, kind: 'Tray'})),
          unknownRid: await settle(M('text', {rid: 1, kind: 'MenuItem'})),
          checkedOfPlain: await settle(M('is_checked', {rid: itemRid})),
          noRidNoop: await settle(M('set_as_windows_menu_for_nsapp', {rid: 4242})),
          helpNoop: await settle(M('set_as_help_menu_for_nsapp', {rid: subRid})),
        };)");
    ASSERT_FALSE(r.contains("exception")) << r;
    EXPECT_TRUE(r["generated"]);
    EXPECT_TRUE(r["next"]);
    EXPECT_EQ(r["checked"], false);
    EXPECT_EQ(r["enabled"], true);
    EXPECT_EQ(r["text"], "");
    // A Predefined item needs its item option. A Check's rid asked with kind Menu or Predefined is
    // refused as an unexpected kind.
    EXPECT_EQ(r["predefinedWithoutItem"],
              (Json{{"error", "the `item` option is required for a `Predefined` menu item"}}));
    EXPECT_EQ(r["textOfMenu"], (Json{{"error", "Unexpected menu kind"}}));
    EXPECT_EQ(r["enabledOfPredefined"], (Json{{"error", "Unexpected menu kind"}}));
    // Rids are looked up together with their kind. A Submenu's rid asked as MenuItem, or a plain
    // item's rid asked for is_checked, therefore reads as an invalid rid.
    EXPECT_EQ(r["submenuAsItem"],
              (Json{{"error", "The resource id " + r["subRid"].dump() + " is invalid."}}));
    // rfind from position 0 tests only the start: the message begins with the variant complaint
    // and continues after it.
    EXPECT_EQ(r["unknownKind"]["error"].get<std::string>().rfind(
                  "invalid args `kind` for command `text`: unknown variant `Tray`", 0),
              0u)
        << r;
    EXPECT_EQ(r["unknownRid"], (Json{{"error", "The resource id 1 is invalid."}}));
    EXPECT_EQ(r["checkedOfPlain"],
              (Json{{"error", "The resource id " + r["itemRid"].dump() + " is invalid."}}));
    // The two commands named for nsapp answer ok without looking at the rid, even 4242, which
    // names nothing.
    EXPECT_EQ(r["noRidNoop"], (Json{{"ok", nullptr}}));
    EXPECT_EQ(r["helpNoop"], (Json{{"ok", nullptr}}));
}

TEST_F(Menus, ItemsAndGetEnterEntriesAnewAndSearchOnlyDirectEntries) {
    // Each entry comes back as [rid, id, kind].
    Json r = run(R"(
        const [menuRid, menuId] = await M('new', {kind: 'Menu', options: {id: 'top', items: [
          {text: 'One', id: 'one'},
          {text: 'Nested', id: 'nested', items: [{text: 'Deep', id: 'deep'}]},
        ]}});
        const first = await M('items', {rid: menuRid, kind: 'Menu'});
        const second = await M('items', {rid: menuRid, kind: 'Menu'});
        const closed = await settle(S.invoke('plugin:resources|close', {rid: first[0][0]}));
        const third = await M('items', {rid: menuRid, kind: 'Menu'});
        return {
          menuId, first, second, closed, third,
          deep: await M('get', {rid: menuRid, kind: 'Menu', id: 'deep'}),
          nested: await M('get', {rid: menuRid, kind: 'Menu', id: 'nested'}),
          inside: await M('get', {rid: first[1][0], kind: 'Submenu', id: 'deep'}),
          removedAt: await M('remove_at', {rid: menuRid, kind: 'Menu', position: 0}),
          removedPast: await M('remove_at', {rid: menuRid, kind: 'Menu', position: 9}),
          after: (await M('items', {rid: menuRid, kind: 'Menu'})).map((e) => e[1]),
        };)");
    ASSERT_FALSE(r.contains("exception")) << r;
    EXPECT_EQ(r["menuId"], "top");
    ASSERT_EQ(r["first"].size(), 2u) << r;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Each items call hands out fresh rids for the same entries: id and kind match between the
        // two calls, the rids do not.
        EXPECT_EQ(r["first"][i][1], r["second"][i][1]);
        EXPECT_EQ(r["first"][i][2], r["second"][i][2]);
        EXPECT_NE(r["first"][i][0], r["second"][i][0]);
    }
    EXPECT_EQ(r["first"][0][2], "MenuItem");
    EXPECT_EQ(r["first"][1][2], "Submenu");
    // Closing one rid leaves the entry in the menu (when the resources set is served).
    if (r["closed"].contains("ok")) {
        EXPECT_EQ(r["third"].size(), 2u);
    }
    // get looks only at direct entries. "deep" is not found from the top menu, but it is found
    // from the submenu that holds it.
    EXPECT_EQ(r["deep"], nullptr);
    EXPECT_EQ(r["nested"][1], "nested");
    EXPECT_EQ(r["nested"][2], "Submenu");
    EXPECT_EQ(r["inside"][1], "deep");
    // remove_at answers with the removed entry, and with null past the end (position 9 of a menu
    // with one entry left).
    EXPECT_EQ(r["removedAt"][1], "one");
    EXPECT_EQ(r["removedAt"][2], "MenuItem");
    EXPECT_EQ(r["removedPast"], nullptr);
    EXPECT_EQ(r["after"], (Json{"nested"}));
}

TEST_F(Menus, DescriptorsOfEachFormPlacesAndTheCycleError) {
    // A Check made on its own is placed later as [rid, kind]. Among the descriptors, one with
    // checked becomes a Check, one with items a Submenu, one with item a Predefined and one with
    // an icon an Icon.
    Json r = run(R"(
        const [checkRid] = await M('new', {kind: 'Check', options: {text: 'Existing', id: 'ex'}});
        const [menuRid] = await M('new', {kind: 'Menu', options: null});
        await M('append', {rid: menuRid, kind: 'Menu', items: [
          {text: 'A', checked: true}, {text: 'B', items: []}, {item: 'Copy'}, [checkRid, 'Check'],
          {text: 'I', icon: {rgba: [255, 0, 0, 255], width: 1, height: 1}}, {text: 'P', id: 'p'}]});
        await M('prepend', {rid: menuRid, kind: 'Menu', items: [{text: 'first'}, {text: 'second'}]});
        await M('insert', {rid: menuRid, kind: 'Menu', position: 3, items: [{text: 'x'}, {text: 'y'}]});
        const entries = await M('items', {rid: menuRid, kind: 'Menu'});
        const sub = entries.find((e) => e[2] === 'Submenu');
        const copy = entries.find((e) => e[2] === 'Predefined');
        const [outerRid] = await M('new', {kind: 'Submenu', options: {text: 'Outer', items: [{text: 'Inner', items: []}]}});
        const [innerRid] = (await M('items', {rid: outerRid, kind: 'Submenu'}))[0];
        return {
          kinds: entries.map((e) => e[2]),
          texts: await Promise.all(entries.map((e) => e[2] === 'Submenu' || e[2] === 'Predefined' ||
              e[2] === 'MenuItem' || e[2] === 'Check' || e[2] === 'Icon'
              ? M('text', {rid: e[0], kind: e[2]}) : null)),
          copyText: await M('text', {rid: copy[0], kind: 'Predefined'}),
          aChecked: await M('is_checked', {rid: entries[2][0]}),
          cycle: await settle(M('append', {rid: innerRid, kind: 'Submenu', items: [[outerRid, 'Submenu']]})),
          self: await settle(M('append', {rid: outerRid, kind: 'Submenu', items: [[outerRid, 'Submenu']]})),
          menuAsEntry: await settle(M('append', {rid: outerRid, kind: 'Submenu', items: [[menuRid, 'Menu']]})),
          noForm: await settle(M('append', {rid: menuRid, kind: 'Menu', items: [{checked: true}]})),
          partial: await settle(M('append', {rid: sub[0], kind: 'Submenu', items: [{text: 'kept'}, [1, 'MenuItem'], {text: 'never'}]})),
          partialAfter: (await M('items', {rid: sub[0], kind: 'Submenu'})).length,
          pathIcon: await settle(M('new', {kind: 'Icon', options: {text: 'p', icon: '/tmp/icon.png'}})),
          nativeIcon: await settle(M('new', {kind: 'Icon', options: {text: 'n', icon: 'Folder'}})),
        };)");
    ASSERT_FALSE(r.contains("exception")) << r;
    // After prepend, the menu reads first, second, A, B, Copy, Existing, I, P. Insert at position
    // 3 puts x and y right after A. So entries[2] is A, the checked Check.
    EXPECT_EQ(r["kinds"], Json::parse(R"(["MenuItem", "MenuItem", "Check", "MenuItem", "MenuItem",
                                          "Submenu", "Predefined", "Check", "Icon", "MenuItem"])"));
    // The Predefined Copy item's text keeps its mnemonic marker "&".
    EXPECT_EQ(r["texts"], Json::parse(R"(["first", "second", "A", "x", "y", "B", "&Copy",
                                          "Existing", "I", "P"])"));
    EXPECT_EQ(r["copyText"], "&Copy");
    EXPECT_EQ(r["aChecked"], true);
    const std::string cycle =
        "menu error: Adding this submenu would create a cycle; a submenu cannot contain itself";
    // outer holds inner, so placing outer inside inner, or outer inside itself, is refused as a
    // cycle.
    EXPECT_EQ(r["cycle"], (Json{{"error", cycle}}));
    EXPECT_EQ(r["self"], (Json{{"error", cycle}}));
    EXPECT_EQ(r["menuAsEntry"], (Json{{"ok", nullptr}}))
        << "an existing menu of any kind is placed";
    EXPECT_EQ(r["noForm"]["error"].get<std::string>(),
              "invalid args `items` for command `append`: data did not match any accepted form "
              "of a menu item");
    // The descriptors are placed one by one: "kept" goes into the empty B, [1, 'MenuItem'] fails
    // on its rid, and "never" is not reached. B is left with one entry.
    EXPECT_EQ(r["partial"], (Json{{"error", "The resource id 1 is invalid."}}));
    EXPECT_EQ(r["partialAfter"], 1);  // entries before the failing one stay placed
    // An icon given as a file path is refused, while a native icon name is accepted.
    EXPECT_EQ(r["pathIcon"], (Json{{"error", "expected RGBA image data, found a file path"}}));
    EXPECT_TRUE(r["nativeIcon"].contains("ok")) << r;
}

// ---------------------------------------------------------------------------------
// Menu bars and their widgets

TEST_F(Menus, AppMenuThenWindowMenuAsAMenuBarAboveTheWebView) {
    // set_as_app_menu answers with the menu it replaced, which is null the first time.
    Json r = run(R"(
        const [aRid, aId] = await M('new', {kind: 'Menu', options: {items: [{text: 'Alpha'}]}});
        const [bRid] = await M('new', {kind: 'Menu', options: {items: [{text: 'Beta'}]}});
        const first = await M('set_as_app_menu', {rid: aRid});
        return {aId, first, second: await M('set_as_app_menu', {rid: bRid}), bRid};)");
    ASSERT_FALSE(r.contains("exception")) << r;
    EXPECT_EQ(r["first"], nullptr);
    ASSERT_TRUE(r["second"].is_array()) << r;
    EXPECT_EQ(r["second"][1], r["aId"]);

    GtkWidget* bar = window().menu_bar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(GTK_IS_MENU_BAR(bar));
    EXPECT_EQ(labels_of(bar), (std::vector<std::string>{"Beta"}));
    // The allocation is compared only after the bar is mapped and laid out with a height over 1
    // pixel, because before that it can read as zero.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(bar); }, std::chrono::seconds(10)));
    spin_until(
        [&] {
            GtkAllocation a{};
            gtk_widget_get_allocation(bar, &a);
            return a.height > 1;
        },
        std::chrono::seconds(10));
    GtkAllocation bar_box{}, view_box{};
    gtk_widget_get_allocation(bar, &bar_box);
    gtk_widget_get_allocation(GTK_WIDGET(window().webview()), &view_box);
    EXPECT_GT(bar_box.height, 1);
    EXPECT_LE(bar_box.y + bar_box.height, view_box.y) << "the menu bar is above the web view";

    // The window's own menu replaces the application menu there; an unknown label
    // changes nothing.
    r = run(R"(
        const [cRid, cId] = await M('new', {kind: 'Menu', options: {items: [
          {text: 'Gamma', items: [{text: 'Item', id: 'g-item', accelerator: 'Ctrl+K'},
                                  {text: 'Toggle', checked: false, id: 'g-check'}]}]}});
        return {
          nowhere: await M('set_as_window_menu', {rid: cRid, window: 'nowhere'}),
          popupNowhere: await M('popup', {rid: cRid, kind: 'Menu', window: 'nowhere', at: null}),
          own: await M('set_as_window_menu', {rid: cRid, window: null}),
          again: await M('set_as_window_menu', {rid: cRid, window: 'main'}),
          cId,
        };)");
    // An unknown window label answers null and changes nothing, for set_as_window_menu and popup
    // alike. window null means the calling window, labelled "main". The first such call answers
    // null because the application menu is not counted as replaced; the second answers with the
    // menu it replaced, itself.
    ASSERT_FALSE(r.contains("exception")) << r;
    EXPECT_EQ(r["nowhere"], nullptr);
    EXPECT_EQ(r["popupNowhere"], nullptr);
    EXPECT_EQ(r["own"], nullptr);
    EXPECT_EQ(r["again"][1], r["cId"]);
    bar = window().menu_bar();
    ASSERT_NE(bar, nullptr);
    // The window's own menu now stands in the bar in place of the application menu.
    EXPECT_EQ(labels_of(bar), (std::vector<std::string>{"Gamma"}));
}

TEST_F(Menus, EveryViewFollowsTextEnabledCheckAcceleratorAndIcon) {
    // Two views of the same submenu: the window's menu bar and a second menu bar made
    // for this test; both must follow every change.
    Json r = run(R"(
        const [subRid] = await M('new', {kind: 'Submenu', options: {text: 'Edit me', items: [
          {text: 'Item', id: 'v-item', accelerator: 'Ctrl+K'},
          {text: 'Toggle', checked: false, id: 'v-check'},
          {text: 'Pic', id: 'v-icon', icon: {rgba: [0, 0, 255, 255], width: 1, height: 1}}]}});
        const [menuRid] = await M('new', {kind: 'Menu', options: {items: [[subRid, 'Submenu']]}});
        await M('set_as_window_menu', {rid: menuRid, window: null});
        window.menuRid = menuRid;
        return {subRid, entries: await M('items', {rid: subRid, kind: 'Submenu'})};)");
    ASSERT_FALSE(r.contains("exception")) << r;
    GtkWidget* bar = window().menu_bar();
    ASSERT_NE(bar, nullptr);
    GtkWidget* top = item_labelled(bar, "Edit me");
    ASSERT_NE(top, nullptr);
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(labels_of(sub), (std::vector<std::string>{"Item", "Toggle", "Pic"}));
    GtkWidget* item = item_labelled(sub, "Item");
    ASSERT_NE(item, nullptr);
    guint key = 0;
    GdkModifierType mods{};
    // Ctrl+K shows in the item's accelerator label as key k with the control modifier.
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label_in(item)), &key, &mods);
    EXPECT_EQ(key, static_cast<guint>(GDK_KEY_k));
    EXPECT_EQ(mods, GDK_CONTROL_MASK);

    const Json& e = r["entries"];
    // dump turns each rid into text, which is spliced into the next page body.
    std::string item_rid = e[0][0].dump(), check_rid = e[1][0].dump(), icon_rid = e[2][0].dump();
    r = run("const sub = " + r["subRid"].dump() + R"(;
        return [
          await M('set_text', {rid: sub, kind: 'Submenu', text: 'Renamed'}),
          await M('set_text', {rid: )" +
            item_rid + R"(, kind: 'MenuItem', text: 'New text'}),
          await M('set_enabled', {rid: )" +
            item_rid + R"(, kind: 'MenuItem', enabled: false}),
          await M('set_accelerator', {rid: )" +
            item_rid + R"(, kind: 'MenuItem', accelerator: 'nonsense+++'}),
          await M('set_checked', {rid: )" +
            check_rid + R"(, checked: true}),
          await M('is_checked', {rid: )" +
            check_rid + R"(}),
          await M('set_icon', {rid: )" +
            icon_rid + R"(, kind: 'Icon', icon: null}),
          await M('is_enabled', {rid: )" +
            item_rid + R"(, kind: 'MenuItem'}),
          await M('text', {rid: sub, kind: 'Submenu'}),
        ];)");
    // Each set_* command answers null. After the changes, is_checked gives true, is_enabled gives
    // false, and the submenu reads its new text.
    EXPECT_EQ(r, Json::parse(R"([null, null, null, null, null, true, null, false, "Renamed"])"));
    EXPECT_EQ(labels_of(bar), (std::vector<std::string>{"Renamed"}));
    // sub is the same GtkMenu that was found before the changes, so the views are updated in place
    // rather than rebuilt.
    item = item_labelled(sub, "New text");
    ASSERT_NE(item, nullptr);
    // An accelerator text that cannot be parsed is not refused: the command answered null above,
    // and the item simply loses its accelerator.
    EXPECT_FALSE(gtk_widget_get_sensitive(item));
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label_in(item)), &key, &mods);
    EXPECT_EQ(key, 0u) << "a text that is no accelerator removes it";
    GtkWidget* check = item_labelled(sub, "Toggle");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(check)));
}

// An accelerator of a menu bar item works from the keyboard while the window has it
// (real key events through the X server, xdotool), and a check item toggles with it.
TEST_F(Menus, MenuBarAcceleratorsActivateTheirItems) {
    // Each item's sink records the item's id when the item is activated.
    Json r = run(R"(
        const [menuRid] = await M('new', {kind: 'Menu', options: {items: [{text: 'Keys', items: [
          {text: 'Jump', id: 'jump', accelerator: 'Ctrl+J', handler: sink('jump')},
          {text: 'Flag', id: 'flag', checked: false, accelerator: 'Ctrl+Shift+L', handler: sink('flag')}]}]}});
        await M('set_as_window_menu', {rid: menuRid, window: null});
        const entries = await M('items', {rid: (await M('items', {rid: menuRid, kind: 'Menu'}))[0][0], kind: 'Submenu'});
        window.flagRid = entries[1][0];
        return true;)");
    ASSERT_EQ(r, true) << r;
    GtkWidget* top = GTK_WIDGET(window().gtk_window());
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(top); }, std::chrono::seconds(10)));
    // gdk_x11_window_get_xid gives the X window id that xdotool needs in order to focus the
    // window.
    std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(top)));
    int status = 0;
    run_tool({"xdotool", "windowfocus", xid}, &status);
    spin_until([&] { return gtk_window_has_toplevel_focus(window().gtk_window()); },
               std::chrono::seconds(5));
    ASSERT_EQ(status, 0);
    // --clearmodifiers keeps modifiers held elsewhere from changing the keys. Ctrl+J activates
    // Jump, and Ctrl+Shift+L toggles Flag.
    run_tool({"xdotool", "key", "--clearmodifiers", "ctrl+j", "ctrl+shift+l"}, &status);
    ASSERT_EQ(status, 0);
    Json got;
    ASSERT_TRUE(spin_until(
        [&] {
            // g_fixture->run needs no helpers here, since it only reads window.sinks.
            got = g_fixture->run("return [window.sinks.jump, window.sinks.flag];");
            return got.is_array() && got[0].size() == 1 && got[1].size() == 1;
        },
        std::chrono::seconds(20)))
        << got;
    EXPECT_EQ(got, Json::parse(R"([["jump"], ["flag"]])"));
    // The key toggled the check item from false to true.
    EXPECT_EQ(run("return await M('is_checked', {rid: window.flagRid});"), true);
}

TEST_F(Menus, CreateDefaultBuildsEditWindowAndHelp) {
    Json r = run(R"(
        const [rid] = await M('create_default');
        const entries = await M('items', {rid, kind: 'Menu'});
        const texts = await Promise.all(entries.map((e) => M('text', {rid: e[0], kind: e[2]})));
        const inner = await Promise.all(entries.map(async (e) =>
          Promise.all((await M('items', {rid: e[0], kind: 'Submenu'})).map((i) => M('text', {rid: i[0], kind: i[2]})))));
        return {kinds: entries.map((e) => e[2]), ids: entries.map((e) => e[1]), texts, inner,
                help: await M('get', {rid, kind: 'Menu', id: '__shell_help_menu__'})};)");
    ASSERT_FALSE(r.contains("exception")) << r;
    // The default menu holds three submenus, Edit, Window and Help; the last two have fixed ids.
    // The empty text in Edit belongs to its separator.
    EXPECT_EQ(r["kinds"], Json::parse(R"(["Submenu", "Submenu", "Submenu"])"));
    EXPECT_EQ(r["texts"], Json::parse(R"(["Edit", "Window", "Help"])"));
    EXPECT_EQ(r["ids"][1], "__shell_window_menu__");
    EXPECT_EQ(r["ids"][2], "__shell_help_menu__");
    EXPECT_EQ(r["inner"], Json::parse(R"([
        ["Undo", "Redo", "", "Cu&t", "&Copy", "&Paste", "Select &All"],
        ["&Minimize", "Ma&ximize", "C&lose Window"],
        ["&About"]])"));
    EXPECT_EQ(r["help"][1], "__shell_help_menu__");
    EXPECT_EQ(r["help"][2], "Submenu");
}

// ---------------------------------------------------------------------------------
// Activation: a real click reaches the page's handler and the tray's listener

TEST_F(Menus, AClickedContextMenuItemReachesThePageAndOpenShowsTheWindow) {
    Json r = run(R"(
        const [menuRid] = await M('new', {kind: 'Menu', options: {items: [
          {text: 'Say hello', id: 'hello', handler: sink('hello')},
          {text: 'Open it', id: 'open', handler: sink('open')},
          {text: 'Greyed', id: 'grey', enabled: false, handler: sink('grey')}]}});
        window.contextRid = menuRid;
        return await M('popup', {rid: menuRid, kind: 'Menu', window: null, at: {Logical: {x: 30, y: 40}}});)");
    // popup answers null at once and the view opens later, so the menu is waited for.
    EXPECT_EQ(r, nullptr);
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(spin_until([&] { return (menu = open_context_menu()) != nullptr; },
                           std::chrono::seconds(10)));
    EXPECT_EQ(labels_of(menu), (std::vector<std::string>{"Say hello", "Open it", "Greyed"}));
    GtkWidget* hello = item_labelled(menu, "Say hello");
    ASSERT_NE(hello, nullptr);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(hello); }, std::chrono::seconds(10)));
    // A real pointer click. The page hears it only after the item activates, so its sink is
    // polled.
    click_widget(hello);
    Json got;
    ASSERT_TRUE(spin_until(
        [&] {
            got = g_fixture->run("return window.sinks.hello;");
            return got.is_array() && !got.empty();
        },
        std::chrono::seconds(20)))
        << got;
    EXPECT_EQ(got, (Json{"hello"}));

    // A second popup, at a physical point, and an item with the id "open": the page
    // hears it, and the program's tray listener acts on it too (the window stays shown).
    r = run(R"(return await M('popup', {rid: window.contextRid, kind: 'Menu', window: null,
                                         at: {Physical: {x: 20, y: 20}}});)");
    EXPECT_EQ(r, nullptr);
    ASSERT_TRUE(spin_until([&] { return (menu = open_context_menu()) != nullptr; },
                           std::chrono::seconds(10)));
    GtkWidget* open = item_labelled(menu, "Open it");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(open); }, std::chrono::seconds(10)));
    click_widget(open);
    ASSERT_TRUE(spin_until(
        [&] {
            got = g_fixture->run("return window.sinks.open;");
            return got.is_array() && !got.empty();
        },
        std::chrono::seconds(20)))
        << got;
    // The id "open" reaches the page like any other id, and the program's tray listener acts on it
    // too, which is why the window is still visible.
    EXPECT_EQ(got, (Json{"open"}));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window().gtk_window())));
    EXPECT_EQ(g_fixture->run("return window.sinks.grey;"), Json::array());
}

TEST_F(Menus, RemoveTakesTheEntryOutOfEveryViewAndRefusesAStranger) {
    Json r = run(R"(
        const [menuRid] = await M('new', {kind: 'Menu', options: {items: [
          {text: 'Keep', id: 'keep'}, {text: 'Drop', id: 'drop'}]}});
        await M('set_as_window_menu', {rid: menuRid, window: null});
        const [keep, drop] = await M('items', {rid: menuRid, kind: 'Menu'});
        const [strangerRid] = await M('new', {kind: 'MenuItem', options: {text: 'Stranger'}});
        return {
          removed: await M('remove', {rid: menuRid, kind: 'Menu', item: [drop[0], 'MenuItem']}),
          after: (await M('items', {rid: menuRid, kind: 'Menu'})).map((e) => e[1]),
          stillInTable: await M('text', {rid: drop[0], kind: 'MenuItem'}),
          again: await settle(M('remove', {rid: menuRid, kind: 'Menu', item: [drop[0], 'MenuItem']})),
          stranger: await settle(M('remove', {rid: menuRid, kind: 'Menu', item: [strangerRid, 'MenuItem']})),
          wrongKind: await settle(M('remove', {rid: menuRid, kind: 'Menu', item: [keep[0], 'Check']})),
          keepRid: keep[0],
          afterErrors: (await M('items', {rid: menuRid, kind: 'Menu'})).map((e) => e[1]),
        };)");
    ASSERT_FALSE(r.contains("exception")) << r;
    // remove answers null and takes "Drop" out of the menu and out of the bar. Its rid stays valid
    // and still reads "Drop".
    EXPECT_EQ(r["removed"], nullptr);
    EXPECT_EQ(r["after"], (Json{"keep"}));
    EXPECT_EQ(r["stillInTable"], "Drop") << "a removed entry stays in the table";
    const Json not_child = {
        {"error", "menu error: This menu item is not a child of this `Menu` or `Submenu`"}};
    // Removing an entry that is no longer, or never was, a child of the menu is refused in the
    // same words. Naming keep with kind Check reads as an invalid rid.
    EXPECT_EQ(r["again"], not_child);
    EXPECT_EQ(r["stranger"], not_child);
    EXPECT_EQ(r["wrongKind"],
              (Json{{"error", "The resource id " + r["keepRid"].dump() + " is invalid."}}));
    EXPECT_EQ(r["afterErrors"], (Json{"keep"}));
    GtkWidget* bar = window().menu_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(labels_of(bar), (std::vector<std::string>{"Keep"}));
}

// A page that places one submenu twice in each next level asks for 2^levels items: the
// model takes it at once, but no view is made of it, and a shown menu takes no entry
// that would unfold it past the bound. The window answers meanwhile.
TEST_F(Menus, AMenuTooLargeToShowIsRefusedWhereverItWouldShow) {
    // Level i holds level i-1 twice, so the unfolded count doubles with each level. Thirty levels
    // unfold to over 2^30 items, while the model keeps only 31 submenu objects.
    Json r = run(R"(
        let [level] = await M('new', {kind: 'Submenu', options: {text: 'L0', items: [{text: 'leaf'}]}});
        const bottom = level;
        for (let i = 1; i <= 30; ++i) {
          [level] = await M('new', {kind: 'Submenu', options: {text: 'L' + i,
                                    items: [[level, 'Submenu'], [level, 'Submenu']]}});
        }
        const [huge] = await M('new', {kind: 'Menu', options: {items: [[level, 'Submenu']]}});
        const [shown] = await M('new', {kind: 'Menu', options: {items: [{text: 'Shown'}]}});
        await M('set_as_window_menu', {rid: shown, window: null});
        const [tray] = await T('new', {options: {id: 'too-large'}});
        return {
          cycle: await settle(M('append', {rid: bottom, kind: 'Submenu', items: [[level, 'Submenu']]})),
          popup: await settle(M('popup', {rid: huge, kind: 'Menu', window: null, at: null})),
          appMenu: await settle(M('set_as_app_menu', {rid: huge})),
          windowMenu: await settle(M('set_as_window_menu', {rid: huge, window: null})),
          trayNew: await settle(T('new', {options: {id: 'never', menu: [huge, 'Menu']}})),
          trayFound: await T('get_by_id', {id: 'never'}),
          traySetMenu: await settle(T('set_menu', {rid: tray, menu: [huge, 'Menu']})),
          appendToShown: await settle(M('append', {rid: shown, kind: 'Menu', items: [[level, 'Submenu']]})),
          shownAfter: (await M('items', {rid: shown, kind: 'Menu'})).length,
          removed: await T('remove_by_id', {id: 'too-large'}),
          name: await S.invoke('plugin:app|name'),
        };)");
    ASSERT_FALSE(r.contains("exception")) << r;
    const Json too_large = {
        {"error", "menu error: This menu unfolds into more than 1024 items, too many to show"}};
    // bottom lies inside level, so placing level in bottom is a cycle, and it is reported as such
    // rather than as a size error.
    EXPECT_EQ(r["cycle"],
              (Json{{"error",
                     "menu error: Adding this submenu would create a cycle; a submenu cannot "
                     "contain itself"}}));
    EXPECT_EQ(r["popup"], too_large);
    EXPECT_EQ(r["appMenu"], too_large);
    EXPECT_EQ(r["windowMenu"], too_large);
    // Every place that would show the menu refuses it: popup, app menu, window menu, a new tray
    // and a tray's new menu. The tray "never" is not made.
    EXPECT_EQ(r["trayNew"], too_large);
    EXPECT_EQ(r["trayFound"], nullptr);
    EXPECT_EQ(r["traySetMenu"], too_large);
    // A shown menu refuses an entry that would push it past the bound, and keeps its one entry.
    EXPECT_EQ(r["appendToShown"],
              (Json{{"error",
                     "menu error: Adding this entry would unfold a shown menu into more than "
                     "1024 items"}}));
    EXPECT_EQ(r["shownAfter"], 1);
    EXPECT_EQ(r["removed"], nullptr);
    // The app name call was answered, so the program kept serving meanwhile.
    EXPECT_TRUE(r["name"].is_string()) << r;
    EXPECT_EQ(open_context_menu(), nullptr);
    GtkWidget* bar = window().menu_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(labels_of(bar), (std::vector<std::string>{"Shown"})) << "the bar is as it was";
}

// Without `at` the menu opens where the pointer is. A menu that GTK cannot open
// (another program holds the pointer) is let go with its view, as a closed one is.
TEST_F(Menus, PopupAtThePointerAndAPopupThatCannotOpenLetsGo) {
    GtkWidget* top = GTK_WIDGET(window().gtk_window());
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(top); }, std::chrono::seconds(10)));
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
    // A point 60 and 70 pixels inside the window's top-left corner.
    const int pointer_x = origin_x + 60, pointer_y = origin_y + 70;
    ASSERT_TRUE(
        xdotool({"mousemove", "--sync", std::to_string(pointer_x), std::to_string(pointer_y)}));

    // Makes a one-entry menu. When no numeric rid comes back, the test fails and 0 is answered.
    auto made = [&](const char* text) {
        Json rid =
            run(std::string("return (await M('new', {kind: 'Menu', options: {items: [{text: '") +
                text + "'}]}}))[0];");
        EXPECT_TRUE(rid.is_number()) << rid;
        return rid.is_number() ? rid.get<ResourceId>() : ResourceId{0};
    };
    // A weak pointer to the resource's menu object shows when the last owner lets go, without
    // keeping the object alive itself.
    auto held_weakly = [&](ResourceId rid) {
        auto resource = window().webview_resources().get<MenuResource>(rid);
        EXPECT_NE(resource, nullptr);
        return resource ? std::weak_ptr<MenuObject>(resource->object) : std::weak_ptr<MenuObject>();
    };
    // at is spliced in as page text: "null" for the pointer position, or a point.
    auto popup = [&](ResourceId rid, const char* at) {
        return run("return await settle(M('popup', {rid: " + std::to_string(rid) +
                   ", kind: 'Menu', window: null, at: " + at + "}));");
    };

    // The number of menu views before this test, since earlier tests may have left some behind.
    const std::size_t views_before = menu_views();
    ResourceId here = made("Here");
    std::weak_ptr<MenuObject> here_menu = held_weakly(here);
    EXPECT_EQ(popup(here, "null"), (Json{{"ok", nullptr}}));
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(spin_until([&] { return (menu = open_context_menu()) != nullptr; },
                           std::chrono::seconds(10)));
    EXPECT_EQ(labels_of(menu), (std::vector<std::string>{"Here"}));
    int menu_x = 0, menu_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(menu)), &menu_x, &menu_y);
    // Without at, the menu's corner lies within 4 pixels of the pointer.
    EXPECT_NEAR(menu_x, pointer_x, 4);
    EXPECT_NEAR(menu_y, pointer_y, 4);
    // Closed as a press outside closes it; the page lets go of its rid too.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    ASSERT_TRUE(window().webview_resources().close(here));
    // Once the view is closed and the rid released, nothing else holds the menu object.
    EXPECT_TRUE(spin_until([&] { return here_menu.expired(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(spin_until([&] { return menu_views() == views_before; }, std::chrono::seconds(10)));

    {
        // While another program holds the pointer, GTK cannot open the menu.
        PointerHeldElsewhere held;
        ASSERT_TRUE(held.held()) << "another client could not take the pointer";
        ResourceId stuck = made("Never shown");
        std::weak_ptr<MenuObject> stuck_menu = held_weakly(stuck);
        for (const char* at : {"null", "{Logical: {x: 10, y: 10}}"}) {
            SCOPED_TRACE(at);
            // popup still answers ok, because it answers before the view opens. The view that
            // failed to open is destroyed, so the count is back at the baseline each time.
            EXPECT_EQ(popup(stuck, at), (Json{{"ok", nullptr}}));
            EXPECT_EQ(open_context_menu(), nullptr);
            EXPECT_EQ(menu_views(), views_before) << "the view that never opened is gone";
        }
        ASSERT_TRUE(window().webview_resources().close(stuck));
        EXPECT_TRUE(spin_until([&] { return stuck_menu.expired(); }, std::chrono::seconds(10)))
            << "nothing holds a menu that never opened";
    }

    // With the pointer free again, menus open as before.
    ResourceId again = made("Again");
    // Outside the scope the grabbing program has ended, and menus open again.
    EXPECT_EQ(popup(again, "null"), (Json{{"ok", nullptr}}));
    ASSERT_TRUE(spin_until([&] { return (menu = open_context_menu()) != nullptr; },
                           std::chrono::seconds(10)));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    EXPECT_TRUE(
        spin_until([&] { return open_context_menu() == nullptr; }, std::chrono::seconds(10)));
}

// Only the newest context menu holds the pointer, so one opened while another is open
// must close that one: else it stays on screen for good, and alive.
TEST_F(Menus, ANewPopupClosesAndLetsGoOfTheOneOpen) {
    Json r = run(R"(
        const [first] = await M('new', {kind: 'Menu', options: {items: [{text: 'First'}]}});
        const [second] = await M('new', {kind: 'Menu', options: {items: [{text: 'Second'}]}});
        window.popupRids = [first, second];
        return [first, await M('popup', {rid: first, kind: 'Menu', window: null, at: {Logical: {x: 20, y: 20}}})];)");
    ASSERT_TRUE(r.is_array() && r[1].is_null()) << r;
    const auto first = r[0].get<ResourceId>();
    // The test's own shared pointer is dropped at once, so that it does not keep the first menu
    // alive.
    auto resource = window().webview_resources().get<MenuResource>(first);
    ASSERT_NE(resource, nullptr);
    std::weak_ptr<MenuObject> first_menu = resource->object;
    resource.reset();
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(spin_until([&] { return (menu = open_context_menu()) != nullptr; },
                           std::chrono::seconds(10)));
    EXPECT_EQ(labels_of(menu), (std::vector<std::string>{"First"}));

    r = run(R"(
        const [first, second] = window.popupRids;
        const popup = await M('popup', {rid: second, kind: 'Menu', window: null, at: {Logical: {x: 60, y: 60}}});
        await S.invoke('plugin:resources|close', {rid: first});
        return popup;)");
    EXPECT_EQ(r, nullptr);
    // Exactly one menu window is mapped, and it shows the second menu.
    EXPECT_TRUE(spin_until(
        [&] {
            menu = open_context_menu();
            return mapped_menus() == 1 && menu != nullptr && labels_of(menu).size() == 1 &&
                   labels_of(menu)[0] == "Second";
        },
        std::chrono::seconds(10)))
        << mapped_menus() << " menu windows on screen";
    // The first menu is freed once its rid is closed, so its view, closed by the second popup,
    // held nothing either.
    EXPECT_TRUE(spin_until([&] { return first_menu.expired(); }, std::chrono::seconds(10)))
        << "the closed menu is let go";

    // Escape closes the one left, and none stays behind.
    ASSERT_NE(menu, nullptr);
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    EXPECT_TRUE(spin_until([&] { return mapped_menus() == 0; }, std::chrono::seconds(10)));
}

// An existing menu given as an entry ([rid, "Menu"]) is placed itself and opens from
// its parent as a submenu.
TEST_F(Menus, AnExistingMenuPlacedAsAnEntryOpensAsASubmenu) {
    // inner is placed as itself, so "Later", appended afterwards, also shows under outer's entry,
    // and the entry's kind stays Menu.
    Json r = run(R"(
        const [inner, innerId] = await M('new', {kind: 'Menu', options: {items: [{text: 'Inside'}]}});
        const [outer] = await M('new', {kind: 'Menu', options: {items: [{text: 'Top'}, [inner, 'Menu']]}});
        await M('append', {rid: inner, kind: 'Menu', items: [{text: 'Later'}]});
        await M('set_as_window_menu', {rid: outer, window: null});
        return {innerId, entries: await M('items', {rid: outer, kind: 'Menu'}),
                cycle: await settle(M('append', {rid: inner, kind: 'Menu', items: [[outer, 'Menu']]}))};)");
    ASSERT_FALSE(r.contains("exception")) << r;
    ASSERT_EQ(r["entries"].size(), 2u) << r;
    // The placed entry carries inner's id and the kind Menu.
    EXPECT_EQ(r["entries"][1][1], r["innerId"]);
    EXPECT_EQ(r["entries"][1][2], "Menu");
    EXPECT_EQ(r["cycle"],
              (Json{{"error",
                     "menu error: Adding this submenu would create a cycle; a submenu cannot "
                     "contain itself"}}));
    GtkWidget* bar = window().menu_bar();
    ASSERT_NE(bar, nullptr);
    std::vector<GtkWidget*> entries = children_of(bar);
    ASSERT_EQ(entries.size(), 2u);
    // In the bar, the placed menu is the submenu of the second item.
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entries[1]));
    ASSERT_NE(submenu, nullptr) << "the menu opens from its entry";
    EXPECT_EQ(labels_of(submenu), (std::vector<std::string>{"Inside", "Later"}));
}

// One menu given to several trays has a view in each: a change whose work across all of
// them would pass the bound is refused, though each view alone would take it, and a
// command sent with it is answered meanwhile.
TEST_F(Menus, AChangeToAMenuShownByManyTraysIsBounded) {
    // Three trays show the same menu, so every change to it updates three views.
    Json r = run(R"(
        const [menu] = await M('new', {kind: 'Menu', options: {items: [{text: 'Shared'}]}});
        const trays = [];
        for (let i = 0; i < 3; ++i) {
          trays.push((await T('new', {options: {id: 'shared-' + i, menu: [menu, 'Menu']}}))[1]);
        }
        const items = (n) => Array.from({length: n}, (_, i) => ({text: 'Item ' + i}));
        const [refused, name] = await Promise.all([
          settle(M('append', {rid: menu, kind: 'Menu', items: items(400)})),
          S.invoke('plugin:app|name')]);
        const countAfterRefusal = (await M('items', {rid: menu, kind: 'Menu'})).length;
        const placed = await settle(M('append', {rid: menu, kind: 'Menu', items: items(300)}));
        const [shared] = await M('items', {rid: menu, kind: 'Menu'});
        const [, fourth] = await T('new', {options: {id: 'shared-3', menu: [menu, 'Menu']}});
        trays.push(fourth);
        const removal = await settle(M('remove_at', {rid: menu, kind: 'Menu', position: 0}));
        const rename = await settle(M('set_text', {rid: shared[0], kind: 'MenuItem', text: 'Renamed'}));
        for (const id of trays) await T('remove_by_id', {id});
        return {refused, name, countAfterRefusal, placed, removal, rename,
                count: (await M('items', {rid: menu, kind: 'Menu'})).length};)");
    ASSERT_FALSE(r.contains("exception")) << r;
    // 400 new items in three views make 1200 updates, over 1024, so the whole append is refused.
    // The app name call sent alongside it still answers.
    EXPECT_EQ(r["refused"],
              (Json{{"error",
                     "menu error: This change would update more than 1024 items of the menus "
                     "that show it"}}));
    EXPECT_TRUE(r["name"].is_string()) << r;
    EXPECT_EQ(r["countAfterRefusal"], 1) << "a refused append places nothing";
    // 300 new items in three views make 900 updates, under 1024, so they are placed and the menu
    // holds 301 entries.
    EXPECT_EQ(r["placed"], (Json{{"ok", nullptr}}));
    // Four views of 301 items: within each view's bound, beyond one change's.
    EXPECT_TRUE(r["removal"].contains("ok")) << "one item from four views: " << r;
    // Removing or renaming one entry touches a single item in each view, four in all.
    EXPECT_TRUE(r["rename"].contains("ok")) << r;
    // After the removal, 300 entries remain.
    EXPECT_EQ(r["count"], 300);
}

// A panel reads a tray's whole menu over D-Bus as one nested value, which the bus
// carries only so deep: a deeper chain of submenus shows in the tray down to a fixed
// depth, and the program lives on while the panel reads it.
TEST_F(Menus, AChainOfSubmenusInATrayShowsToAFixedDepth) {
    // The menu's one entry, "Level", starts a chain of 24 submenus that ends in "Leaf".
    Json r = run(R"(
        const [menu] = await M('new', {kind: 'Menu', options: null});
        let [level] = await M('new', {kind: 'Submenu', options: {text: 'Level'}});
        await M('append', {rid: menu, kind: 'Menu', items: [[level, 'Submenu']]});
        for (let i = 1; i < 24; ++i) {
          const [next] = await M('new', {kind: 'Submenu', options: {text: 'Level'}});
          await M('append', {rid: level, kind: 'Submenu', items: [[next, 'Submenu']]});
          level = next;
        }
        await M('append', {rid: level, kind: 'Submenu', items: [{text: 'Leaf'}]});
        return await T('new', {options: {id: 'deep', menu: [menu, 'Menu']}});)");
    ASSERT_TRUE(r.is_array()) << r;
    Json seen = panel(item_path("deep"));
    EXPECT_EQ(entry_labels(seen), (std::vector<std::string>{"Level"}));
    // The panel sees the submenus only down to depth 16, and the program still answers the removal
    // afterwards.
    EXPECT_EQ(seen["submenu_depth"], 16);
    EXPECT_EQ(run("return await T('remove_by_id', {id: 'deep'});"), nullptr);
}

// A standard item carries out its own action: "Select All" clicked in a context menu
// selects the page's text.
TEST_F(Menus, AClickedStandardItemCarriesOutItsAction) {
    // The selection is cleared first, so that a selection found after the click can only come from
    // it.
    Json r = run(R"(
        document.body.innerHTML = '<p>Select me, please.</p>';
        window.getSelection().removeAllRanges();
        const [menuRid] = await M('new', {kind: 'Menu', options: {items: [{item: 'SelectAll'}]}});
        return {before: window.getSelection().toString(),
                popup: await M('popup', {rid: menuRid, kind: 'Menu', window: null, at: {Logical: {x: 30, y: 40}}})};)");
    ASSERT_FALSE(r.contains("exception")) << r;
    EXPECT_EQ(r["before"], "");
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(spin_until([&] { return (menu = open_context_menu()) != nullptr; },
                           std::chrono::seconds(10)));
    GtkWidget* select_all = item_labelled(menu, "Select All");
    ASSERT_NE(select_all, nullptr) << Json(labels_of(menu));
    ASSERT_TRUE(
        spin_until([&] { return gtk_widget_get_mapped(select_all); }, std::chrono::seconds(10)));
    click_widget(select_all);
    Json selected;
    // The selection is polled, because the click's effect reaches the page later.
    EXPECT_TRUE(spin_until(
        [&] {
            selected = g_fixture->run("return window.getSelection().toString();");
            return selected.is_string() &&
                   selected.get<std::string>().find("Select me, please.") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << selected;
}

// ---------------------------------------------------------------------------------
// Trays

TEST_F(Menus, PageTraysWithTheSameIdAndTheirRemoval) {
    // Both trays take the id "x". A tray made without an id gets a generated one.
    Json r = run(R"(
        const a = await T('new', {options: {id: 'x'}, handler: sink('tx')});
        const b = await T('new', {options: {id: 'x'}, handler: sink('tx2')});
        const fresh = await T('new', {options: {}, handler: sink('t3')});
        const found = await T('get_by_id', {id: 'x'});
        const firstRemoval = await T('remove_by_id', {id: 'x'});
        const foundAfter = await T('get_by_id', {id: 'x'});
        const secondRemoval = await T('remove_by_id', {id: 'x'});
        return {a, b, fresh, found, firstRemoval, foundAfter, secondRemoval,
                third: await settle(T('remove_by_id', {id: 'x'})),
                freshFound: await T('get_by_id', {id: fresh[1]}),
                setTitle: await settle(T('set_title', {rid: a[0], title: 'gone'})),
                noops: await Promise.all(['set_icon_as_template', 'set_show_menu_on_left_click',
                  'set_show_menu_on_right_click', 'show_menu'].map((cmd) =>
                  settle(T(cmd, {rid: fresh[0], asTemplate: true, onLeft: true, onRight: true})))),
                noopsBadRid: await settle(T('show_menu', {rid: 7})),
                tooltip: await T('set_tooltip', {rid: fresh[0], tooltip: 'tip'}),
                removeFresh: await T('remove_by_id', {id: fresh[1]})};)");
    ASSERT_FALSE(r.contains("exception")) << r;
    EXPECT_EQ(r["a"][1], "x");
    EXPECT_EQ(r["b"][1], "x");
    EXPECT_NE(r["a"][0], r["b"][0]);
    // get_by_id and remove_by_id act on the first tray holding the id, a, then b. A third removal
    // finds none.
    EXPECT_EQ(r["found"], r["a"][0]);
    EXPECT_EQ(r["firstRemoval"], nullptr);
    EXPECT_EQ(r["foundAfter"], r["b"][0]);
    EXPECT_EQ(r["secondRemoval"], nullptr);
    EXPECT_EQ(r["third"], (Json{{"error", "Can't find a tray associated with this id: x"}}));
    std::string fresh_id = r["fresh"][1];
    std::string prefix = std::to_string(getpid()) + "-";
    // Generated ids have the form "<pid>-<n>". n is above 1 because 1 went to the program's own
    // tray.
    ASSERT_EQ(fresh_id.rfind(prefix, 0), 0u) << fresh_id;
    EXPECT_GT(std::stoull(fresh_id.substr(prefix.size())), 1u);
    EXPECT_EQ(r["freshFound"], r["fresh"][0]);
    // Removing a tray also makes its rid invalid.
    EXPECT_EQ(r["setTitle"],
              (Json{{"error", "The resource id " + r["a"][0].dump() + " is invalid."}}));
    // These four commands do nothing but still check their rid, so with rid 7 show_menu fails.
    EXPECT_EQ(r["noops"],
              Json::parse(R"([{"ok": null}, {"ok": null}, {"ok": null}, {"ok": null}])"));
    EXPECT_EQ(r["noopsBadRid"], (Json{{"error", "The resource id 7 is invalid."}}));
    EXPECT_EQ(r["tooltip"], nullptr);
}

TEST_F(Menus, TrayMenuKindsIconsAndTheirFiles) {
    Json r = run(R"(
        const [itemRid] = await M('new', {kind: 'MenuItem', options: {text: 'not a menu'}});
        const [menuRid] = await M('new', {kind: 'Menu', options: {items: [{text: 'Tray entry'}]}});
        return {
          wrongKind: await settle(T('new', {options: {id: 'bad', menu: [itemRid, 'MenuItem']}})),
          noTray: await T('get_by_id', {id: 'bad'}),
          pathIcon: await settle(T('new', {options: {id: 'path', icon: '/tmp/x.png'}})),
          noPathTray: await T('get_by_id', {id: 'path'}),
          tray: await T('new', {options: {id: 'pic', menu: [menuRid, 'Menu'], title: 'Pic',
                                icon: {rgba: [255, 0, 0, 255], width: 1, height: 1}}}),
        };)");
    ASSERT_FALSE(r.contains("exception")) << r;
    // A MenuItem is not a menu a tray can show, so the tray is not made.
    EXPECT_EQ(r["wrongKind"], (Json{{"error", "Unexpected menu kind"}}));
    EXPECT_EQ(r["noTray"], nullptr);
    EXPECT_EQ(r["pathIcon"], (Json{{"error", "expected RGBA image data, found a file path"}}));
    EXPECT_EQ(r["noPathTray"], nullptr);
    ASSERT_TRUE(r["tray"].is_array()) << r;
    std::string rid = r["tray"][0].dump();

    Json seen = panel(item_path("pic"));
    EXPECT_EQ(entry_labels(seen), (std::vector<std::string>{"Tray entry"}));
    EXPECT_EQ(seen["label"], "Pic");
    // The panel reads the icon file's path from icon_name. The file name carries the tray id and a
    // version number starting at 0.
    std::filesystem::path first = seen.value("icon_name", "");
    EXPECT_EQ(first.filename(), "trayicon-pic-0.png");
    EXPECT_TRUE(std::filesystem::exists(first));

    // A picture given as an image of the page when the image set serves, else as
    // pixels: either way a new PNG with the next version, and the old one gone.
    r = run(R"(
        const made = await settle(S.invoke('plugin:image|new', {rgba: [0, 255, 0, 255, 0, 0, 255, 255],
                                                                 width: 2, height: 1}));
        const icon = made.ok !== undefined ? made.ok : {rgba: [0, 255, 0, 255, 0, 0, 255, 255], width: 2, height: 1};
        return await T('set_icon', {rid: )" +
            rid + ", icon});");
    // The picture is given as an image object when the image set is served, else as the same
    // pixels.
    EXPECT_EQ(r, nullptr);
    seen = panel(item_path("pic"));
    std::filesystem::path second = seen.value("icon_name", "");
    // Each new picture is written under the next version, and the previous file is deleted.
    EXPECT_EQ(second.filename(), "trayicon-pic-1.png");
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_FALSE(std::filesystem::exists(first));

    // A path is refused even when it names an existing file, and the current picture stays.
    r = run("return await settle(T('set_icon', {rid: " + rid + ", icon: '/etc/passwd'}));");
    EXPECT_EQ(r, (Json{{"error", "expected RGBA image data, found a file path"}}));
    EXPECT_TRUE(std::filesystem::exists(second)) << "a failing command leaves the tray as it was";

    // Removing the tray deletes its current icon file.
    r = run("return await T('remove_by_id', {id: 'pic'});");
    EXPECT_EQ(r, nullptr);
    EXPECT_FALSE(std::filesystem::exists(second)) << "a destroyed tray takes its icon file";
}

// ---------------------------------------------------------------------------------
// Tray pictures: the templated setters, native icons and the icon folder

// The tray's current icon file as the panel reads it.
std::filesystem::path icon_file_of(const std::string& tray_id) {
    // Gives an empty path when the panel reports no icon.
    return panel(item_path(tray_id)).value("icon_name", "");
}

TEST_F(Menus, TrayTemplatedIconsNativeIconsAndTheIconFolder) {
    // A folder belonging to this process, emptied first so that an earlier run leaves nothing in
    // it.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pelorin-tray-icons-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    Json r = run(R"(
        const pixels = {rgba: [255, 0, 0, 255], width: 1, height: 1};
        const [rid] = await T('new', {options: {id: 'pics', icon: pixels}});
        window.picsTray = rid;
        return rid;)");
    ASSERT_TRUE(r.is_number()) << r;
    const std::string rid = r.dump();
    // 0 is the first version.
    std::filesystem::path first = icon_file_of("pics");
    EXPECT_EQ(first.filename(), "trayicon-pics-0.png");
    ASSERT_TRUE(std::filesystem::exists(first));

    // Both templated setters write the next icon file; the template flag changes nothing.
    r = run("return await T('set_icon_templated', {rid: " + rid +
            ", icon: {rgba: [0, 255, 0, 255], width: 1, height: 1}});");
    EXPECT_EQ(r, nullptr);
    std::filesystem::path second = icon_file_of("pics");
    EXPECT_EQ(second.filename(), "trayicon-pics-1.png");
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_FALSE(std::filesystem::exists(first));

    // The asTemplate flag is accepted without effect, and the version moves from 1 to 2.
    r = run("return await T('set_icon_with_as_template', {rid: " + rid +
            ", icon: {rgba: [0, 0, 255, 255], width: 1, height: 1}, asTemplate: true});");
    EXPECT_EQ(r, nullptr);
    std::filesystem::path third = icon_file_of("pics");
    EXPECT_EQ(third.filename(), "trayicon-pics-2.png");
    EXPECT_FALSE(std::filesystem::exists(second));

    // Icon files written after set_temp_dir_path go to that folder, and the old one goes.
    r = run("return await T('set_temp_dir_path', {rid: " + rid +
            ", path: " + Json(folder.string()).dump() + "});");
    // set_temp_dir_path alone writes nothing. The next picture goes into the folder as version 3,
    // and the previous file is deleted.
    EXPECT_EQ(r, nullptr);
    r = run("return await T('set_icon', {rid: " + rid +
            ", icon: {rgba: [1, 2, 3, 255], width: 1, height: 1}});");
    EXPECT_EQ(r, nullptr);
    std::filesystem::path in_folder = icon_file_of("pics");
    EXPECT_EQ(in_folder.parent_path(), folder);
    EXPECT_EQ(in_folder.filename(), "trayicon-pics-3.png");
    EXPECT_TRUE(std::filesystem::exists(in_folder));
    EXPECT_FALSE(std::filesystem::exists(third));

    // A made-up native name is refused and the picture stays; a real one is taken (no
    // picture is made from it on this desktop, so the icon file goes).
    r = run("return await settle(T('set_native_icon', {rid: " + rid + ", icon: 'Made up'}));");
    ASSERT_TRUE(r.contains("error")) << r;
    // A native icon name must be one of the listed variants, and the message starts with that
    // list.
    EXPECT_EQ(r["error"].get<std::string>().rfind(
                  "invalid args `icon` for command `set_native_icon`: unknown variant `Made up`, "
                  "expected one of `Add`, ",
                  0),
              0u)
        << r;
    EXPECT_EQ(icon_file_of("pics"), in_folder);
    EXPECT_TRUE(std::filesystem::exists(in_folder));
    // A known native name is accepted. No picture is made from it on this desktop, so the icon
    // file is deleted.
    r = run("return await T('set_native_icon', {rid: " + rid + ", icon: 'Folder'});");
    EXPECT_EQ(r, nullptr);
    EXPECT_FALSE(std::filesystem::exists(in_folder));

    // An argument error answers before the rid is looked up.
    r = run(R"(return await settle(T('set_icon_templated', {rid: 7, icon: true}));)");
    // rid 7 names nothing, yet the error concerns the icon argument.
    ASSERT_TRUE(r.contains("error")) << r;
    EXPECT_EQ(r["error"].get<std::string>().rfind(
                  "invalid args `icon` for command `set_icon_templated`: ", 0),
              0u)
        << r;

    r = run("return await T('remove_by_id', {id: 'pics'});");
    EXPECT_EQ(r, nullptr);
    // Removes the folder so that no files remain after the test.
    std::filesystem::remove_all(folder);
}

// The program's own tray is a tray like any other; last, as it removes it.
TEST_F(Menus, TheProgramsTrayIsFoundChangedAndRemoved) {
    std::string id = program_tray_id();
    Json seen = panel(item_path(id));
    // The program's tray starts with its own two entries and shows as Active.
    EXPECT_EQ(entry_labels(seen), (std::vector<std::string>{"Open Pelorin", "Quit"}));
    EXPECT_EQ(seen["status"], "Active");

    Json r = run("const id = '" + id + R"(';
        const rid = await T('get_by_id', {id});
        const [menuRid] = await M('new', {kind: 'Menu', options: {items: [
          {text: 'Page open', id: 'open', handler: sink('tray-open')}, {text: 'Other', id: 'other'}]}});
        window.programTray = rid;
        return {rid, menu: await T('set_menu', {rid, menu: [menuRid, 'Menu']}),
                title: await T('set_title', {rid, title: 'Hello'})};)");
    ASSERT_FALSE(r.contains("exception")) << r;
    ASSERT_TRUE(r["rid"].is_number()) << r;
    EXPECT_EQ(r["menu"], nullptr);

    // The window is hidden first, so that its showing again can only come from the click.
    gtk_widget_hide(GTK_WIDGET(window().gtk_window()));
    // The panel clicks "Page open", whose id is "open".
    seen = panel(item_path(id), "Page open");
    EXPECT_EQ(entry_labels(seen), (std::vector<std::string>{"Page open", "Other"}));
    EXPECT_EQ(seen["label"], "Hello");
    Json got;
    ASSERT_TRUE(spin_until(
        [&] {
            got = g_fixture->run("return window.sinks['tray-open'];");
            return got.is_array() && !got.empty();
        },
        std::chrono::seconds(20)))
        << got;
    EXPECT_EQ(got, (Json{"open"}));
    EXPECT_TRUE(
        spin_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window().gtk_window())); },
                   std::chrono::seconds(10)))
        << "\"open\" from a page item shows the window";

    // set_visible false appears to the panel as status Passive.
    r = run("return await T('set_visible', {rid: window.programTray, visible: false});");
    EXPECT_EQ(r, nullptr);
    seen = panel(item_path(id));
    EXPECT_EQ(seen["status"], "Passive");

    // The program's tray is removed like any other tray, and a second removal finds none.
    // GoogleTest runs tests in declaration order unless shuffled, which is why this test comes
    // after every other test that reads the tray.
    r = run("const id = '" + id + R"(';
        return {removed: await T('remove_by_id', {id}), after: await T('get_by_id', {id}),
                again: await settle(T('remove_by_id', {id}))};)");
    EXPECT_EQ(r["removed"], nullptr);
    EXPECT_EQ(r["after"], nullptr);
    EXPECT_EQ(r["again"], (Json{{"error", "Can't find a tray associated with this id: " + id}}));
}

// ---------------------------------------------------------------------------------
// Bursts of popups and shared pictures

// Items of the labels shown (gtk_widget_show) while this lives: what menu views were
// built meanwhile.
class ShownItemLabels {
public:
    // Hooks the "show" signal of the widget class, so the hook fires for every widget shown while
    // this object lives.
    ShownItemLabels()
        : m_signal(g_signal_lookup("show", GTK_TYPE_WIDGET)),
          m_hook(g_signal_add_emission_hook(m_signal, 0, &on_show, this, nullptr)) {}
    // The hook points at this object, so it must be removed before the object goes away.
    ~ShownItemLabels() { g_signal_remove_emission_hook(m_signal, m_hook); }
    ShownItemLabels(const ShownItemLabels&) = delete;
    ShownItemLabels& operator=(const ShownItemLabels&) = delete;

    const std::vector<std::string>& labels() const { return m_labels; }

private:
    // values[0] is the instance emitting the signal. Only menu items are recorded, by their label.
    static gboolean on_show(GSignalInvocationHint*, guint count, const GValue* values,
                            gpointer data) noexcept {
        if (count > 0 && G_VALUE_HOLDS_OBJECT(&values[0])) {
            auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
            if (GTK_IS_MENU_ITEM(widget)) {
                static_cast<ShownItemLabels*>(data)->m_labels.push_back(label_text(widget));
            }
        }
        // TRUE keeps the hook installed for later emissions.
        return TRUE;
    }

    // m_signal is declared before m_hook, so it is set before the hook is added with it.
    guint m_signal;
    gulong m_hook;
    std::vector<std::string> m_labels;
};

// Popups that a page sends without waiting for each other: only the last is built and
// shown; the ones it replaced before they were shown are never built.
TEST_F(Menus, OfABurstOfPopupsOnlyTheLastIsBuilt) {
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window().gtk_window())); },
                           std::chrono::seconds(10)));
    // Records every menu item shown from here on.
    ShownItemLabels shown;
    // Menus are built at a lower priority than calls run; this source, between the two,
    // holds every build back until all three calls have been answered, so that the page's
    // calls count as arriving together however slowly the machine delivers them.
    guint hold_builds = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE + 5,
        [](gpointer) noexcept -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    // The three menus are made one after another, then the three popups are sent together without
    // awaiting one another.
    Json r = run(R"(
        const rids = [];
        for (const text of ['Burst A', 'Burst B', 'Burst C']) {
          rids.push((await M('new', {kind: 'Menu', options: {items: [{text}]}}))[0]);
        }
        const at = {Logical: {x: 30, y: 30}};
        return await Promise.all(rids.map((rid) => M('popup', {rid, kind: 'Menu', window: null, at})));)");
    // Removing the source lets the held-back builds run, and only the last popup remains to be
    // built.
    g_source_remove(hold_builds);
    EXPECT_EQ(r, (Json{nullptr, nullptr, nullptr}));
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(spin_until([&] { return (menu = open_context_menu()) != nullptr; },
                           std::chrono::seconds(10)));
    EXPECT_EQ(labels_of(menu), (std::vector<std::string>{"Burst C"}));
    EXPECT_EQ(mapped_menus(), 1u);
    // No item of Burst A or Burst B was ever shown, so their views were never built.
    EXPECT_EQ(shown.labels(), (std::vector<std::string>{"Burst C"}))
        << "the replaced popups were built";
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    EXPECT_TRUE(spin_until([&] { return mapped_menus() == 0; }, std::chrono::seconds(10)));
}

// Every entry given one image, in every view, shows one picture scaled once to the
// size of a menu line.
TEST_F(Menus, EntriesGivenOneImageShareOneMenuSizedPicture) {
    // One 64×64 image is given to four entries, across two levels of menus.
    Json r = run(R"(
        const rgba = new Array(64 * 64 * 4).fill(200);
        const image = await S.invoke('plugin:image|new', {rgba, width: 64, height: 64});
        const [inner] = await M('new', {kind: 'Submenu', options: {text: 'Inner', icon: image,
            items: [{text: 'Deep', icon: image}]}});
        const [bar] = await M('new', {kind: 'Menu', options: {items: [
            {text: 'One', icon: image}, {text: 'Two', icon: image}, [inner, 'Submenu']]}});
        await M('set_as_window_menu', {rid: bar, window: null});
        return true;)");
    ASSERT_EQ(r, true) << r;
    GtkWidget* bar = window().menu_bar();
    ASSERT_NE(bar, nullptr);
    std::vector<GdkPixbuf*> pictures;
    auto picture_of = [](GtkWidget* item) -> GdkPixbuf* {
        // The item keeps its image widget as object data under "pelorin-image". Only an image
        // stored as a pixbuf has a picture to compare.
        auto* image = static_cast<GtkImage*>(g_object_get_data(G_OBJECT(item), "pelorin-image"));
        return image != nullptr && gtk_image_get_storage_type(image) == GTK_IMAGE_PIXBUF
                   ? gtk_image_get_pixbuf(image)
                   : nullptr;
    };
    for (GtkWidget* item : children_of(bar)) {
        pictures.push_back(picture_of(item));
    }
    GtkWidget* inner = item_labelled(bar, "Inner");
    ASSERT_NE(inner, nullptr);
    GtkWidget* inner_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(inner));
    ASSERT_NE(inner_menu, nullptr);
    pictures.push_back(picture_of(item_labelled(inner_menu, "Deep")));
    ASSERT_EQ(pictures.size(), 4u);
    ASSERT_NE(pictures[0], nullptr);
    // The 64×64 picture has been scaled to 16×16.
    EXPECT_EQ(gdk_pixbuf_get_width(pictures[0]), 16);
    EXPECT_EQ(gdk_pixbuf_get_height(pictures[0]), 16);
    // All four pointers are the same pixbuf, so the scaling happened only once.
    for (GdkPixbuf* picture : pictures) {
        EXPECT_EQ(picture, pictures[0]) << "one picture for every entry and view";
    }
    // The test ends by making an empty menu the window's menu.
    r = run(R"(
        const [none] = await M('new', {kind: 'Menu', options: {items: []}});
        await M('set_as_window_menu', {rid: none, window: null});
        return true;)");
    EXPECT_EQ(r, true);
}

// ---------------------------------------------------------------------------------
// Under a window manager (openbox): hidden and minimized windows, keyboard walks as a
// user's held arrow key makes them

class MenusWithWindowManager : public Menus {
protected:
    GtkWidget* top() { return GTK_WIDGET(window().gtk_window()); }
    // The window counts as minimized when its GDK state carries the iconified flag.
    bool minimized() {
        GdkWindow* gdk = gtk_widget_get_window(top());
        return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    // On screen means mapped, viewable and not minimized.
    bool on_screen() {
        GdkWindow* gdk = gtk_widget_get_window(top());
        return gtk_widget_get_mapped(top()) && gdk != nullptr && gdk_window_is_viewable(gdk) &&
               !minimized();
    }
    // Undoes both ways of taking the window away, then waits until it is on screen again.
    void show_again() {
        gtk_window_deiconify(window().gtk_window());
        gtk_window_present(window().gtk_window());
        ASSERT_TRUE(spin_until([&] { return on_screen(); }, std::chrono::seconds(10)));
    }
};

// A page cannot open a context menu over a window the user cannot see (hidden by its
// close button, or minimized), and no menu takes the pointer meanwhile; a menu open
// when its window is minimized closes.
TEST_F(MenusWithWindowManager, AHiddenOrMinimizedWindowOpensNoContextMenu) {
    ASSERT_TRUE(spin_until([&] { return on_screen(); }, std::chrono::seconds(10)));
    Json rid =
        run("return (await M('new', {kind: 'Menu', options: {items: [{text: 'Nowhere'}]}}))[0];");
    ASSERT_TRUE(rid.is_number()) << rid;
    const std::string popup = "return await settle(M('popup', {rid: " + rid.dump() +
                              ", kind: 'Menu', window: null, at: {Logical: {x: 20, y: 20}}}));";
    const Json refused = {
        {"error",
         "menu error: The window is hidden or minimized; a context menu opens only over a "
         "window on screen"}};
    struct Case {
        const char* name;
        void (*away)(GtkWindow*);
    };
    // Captureless lambdas convert to the function pointer that Case holds.
    for (const Case& c : {Case{"minimized", [](GtkWindow* w) { gtk_window_iconify(w); }},
                          Case{"hidden", [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); }}}) {
        SCOPED_TRACE(c.name);
        c.away(window().gtk_window());
        ASSERT_TRUE(spin_until([&] { return !on_screen(); }, std::chrono::seconds(10)));
        // Three attempts in a row are all refused in the same way.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(run(popup), refused);
        }
        spin_for(std::chrono::milliseconds(200));
        EXPECT_EQ(open_context_menu(), nullptr);
        {
            // Another client can grab the pointer, so the refused popups left no grab behind.
            PointerHeldElsewhere other;
            EXPECT_TRUE(other.held()) << "the program holds the pointer";
        }
        show_again();
    }

    // Open, then minimized: the menu closes and gives the pointer back.
    EXPECT_EQ(run(popup), (Json{{"ok", nullptr}}));
    ASSERT_TRUE(
        spin_until([&] { return open_context_menu() != nullptr; }, std::chrono::seconds(10)));
    // Minimizing the window while the menu is open closes the menu.
    gtk_window_iconify(window().gtk_window());
    EXPECT_TRUE(spin_until([&] { return open_context_menu() == nullptr && minimized(); },
                           std::chrono::seconds(10)));
    {
        PointerHeldElsewhere other;
        EXPECT_TRUE(other.held()) << "the program holds the pointer";
    }
    show_again();
}

// A held arrow key walks into a chain of submenus as fast as the keyboard sends (one
// key a millisecond, faster than any key repeat): the program keeps running and the
// walk ends at the bottom, in a context menu and in the window's menu bar alike.
TEST_F(MenusWithWindowManager, AKeyboardWalkIntoADeepMenuKeepsTheProgramRunning) {
    // 120 submenus, each nested in the one before.
    constexpr int kDepth = 120;
    ASSERT_TRUE(spin_until([&] { return on_screen(); }, std::chrono::seconds(10)));
    // The chain is built bottom up: the deepest level gets "Bottom" first, then each level is
    // appended into the one above it.
    Json r = run("const depth = " + std::to_string(kDepth) + R"(;
        const levels = [];
        for (let i = 0; i < depth; i++) {
          levels.push((await M('new', {kind: 'Submenu', options: {text: 'Level ' + i, items: []}}))[0]);
        }
        await M('append', {rid: levels[depth - 1], kind: 'Submenu', items: [{text: 'Bottom'}]});
        for (let i = depth - 1; i > 0; i--) {
          await M('append', {rid: levels[i - 1], kind: 'Submenu', items: [[levels[i], 'Submenu']]});
        }
        const [context] = await M('new', {kind: 'Menu', options: {items: [[levels[0], 'Submenu']]}});
        const [bar] = await M('new', {kind: 'Menu', options: {items: [[levels[0], 'Submenu']]}});
        window.walk = {context, bar};
        return true;)");
    ASSERT_EQ(r, true) << r;
    // Sends the first keys, then that many Down Right pairs, 1 ms apart.
    auto keys = [](std::vector<std::string> first, int pairs) {
        std::vector<std::string> argv{"xdotool", "key", "--delay", "1"};
        argv.insert(argv.end(), first.begin(), first.end());
        for (int i = 0; i < pairs; ++i) {
            argv.insert(argv.end(), {"Down", "Right"});
        }
        int status = 0;
        run_tool(argv, &status);
        EXPECT_EQ(status, 0);
    };

    // The context menu: Down selects "Level 0", Right opens the level below.
    r =
        run("return await M('popup', {rid: window.walk.context, kind: 'Menu', window: null, "
            "at: {Logical: {x: 20, y: 20}}});");
    ASSERT_EQ(r, nullptr);
    GtkWidget* menu = nullptr;
    ASSERT_TRUE(spin_until([&] { return (menu = open_context_menu()) != nullptr; },
                           std::chrono::seconds(10)));
    // Each pair opens one more level, so the context menu plus 120 levels make 121 mapped menus.
    keys({}, kDepth);
    EXPECT_TRUE(spin_until([&] { return mapped_menus() == kDepth + 1; }, std::chrono::seconds(60)))
        << mapped_menus() << " menus open";
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    ASSERT_TRUE(spin_until([&] { return mapped_menus() == 0; }, std::chrono::seconds(10)));

    // The menu bar: F10 opens "Level 0", each Down and Right one level further.
    r = run("return await M('set_as_window_menu', {rid: window.walk.bar, window: null});");
    ASSERT_EQ(r, nullptr);
    ASSERT_NE(window().menu_bar(), nullptr);
    std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(top())));
    int status = 0;
    // --sync waits until the window manager has activated the window, so that F10 reaches it.
    run_tool({"xdotool", "windowactivate", "--sync", xid}, &status);
    EXPECT_EQ(status, 0);
    // F10 opens Level 0's menu, and 119 pairs open the remaining levels, 120 mapped menus in all.
    keys({"F10"}, kDepth - 1);
    EXPECT_TRUE(spin_until([&] { return mapped_menus() == kDepth; }, std::chrono::seconds(60)))
        << mapped_menus() << " menus open";
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(window().menu_bar()));
    EXPECT_TRUE(spin_until([&] { return mapped_menus() == 0; }, std::chrono::seconds(10)));
    r = run(R"(
        const [none] = await M('new', {kind: 'Menu', options: {items: []}});
        await M('set_as_window_menu', {rid: none, window: null});
        return true;)");
    EXPECT_EQ(r, true);
}

}  // namespace
}  // namespace pelorin::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(
        new pelorin::testing::BridgeTestEnvironment([](pelorin::testing::BridgeTestApp& fixture) {
            // The program's own tray, built first as in the program: "<pid>-1".
            auto tray = pelorin::setup_tray(*fixture.app);
            // The fixture's app must build its tray; if it cannot, setup stops here with the
            // error's message.
            ASSERT_TRUE(tray.has_value()) << tray.error().message;
        }));
    return RUN_ALL_TESTS();
}
