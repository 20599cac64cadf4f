// The window and web-view command sets end to end: a real WebKitGTK web view in a real
// GTK window, pages of the local HTTPS test web application calling the commands
// through the page bridge. test_window.py runs groups of these tests under the display
// and bus each group needs:
//   WindowSet, WebviewSet, ThemeWithoutPortal  Xvfb (one 1280x1024 screen, so GDK sees one
//                                              monitor) with openbox; no portal on the bus
//   ThemeWithDarkPortal, ThemeWithSilentPortal the same with fake_portal.py owning
//                                              org.freedesktop.portal.Desktop (no real
//                                              portal runs headless)
//   Scale                                      Xvfb with GDK_SCALE=2
//   Wayland                                    weston's headless backend
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <string>
#include <vector>

#include "page_test.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace pelorin::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Fixture for every test here: call(), ok() and wire() run page code through g_fixture->run in the
// single window's page and return its result as JSON. The same window and page serve test after
// test, so a test that maximises, hides or resizes the window leaves that state for the next test
// unless it undoes it.
class Commands : public PageTest {
protected:
    GtkWindow* gtk_window() { return window().gtk_window(); }

    // The settled outcome of one call: {"ok": value} or {"error": text}. `args` is page
    // code: an object literal, or nothing at all for a call without arguments.
    Json call(std::string_view command, std::string_view args = "{}") {
        // For call("plugin:window|title", "") this builds S.invoke(<quoted command>) with no
        // second argument; for args "{label: 'main'}" it builds S.invoke(<quoted command>, {label:
        // 'main'}). settle() turns the promise into an object with an ok or an error member, so a
        // failed command becomes data the test can compare rather than a thrown exception.
        std::string invoke =
            "S.invoke(" + quoted(command) + (args.empty() ? "" : ", ") + std::string(args) + ")";
        // The page code awaits the settled call, so run() returns only after the command's reply
        // has come back.
        return g_fixture->run("return await settle(" + invoke + ");");
    }

    Json ok(std::string_view command, std::string_view args = "{}") {
        Json result = call(command, args);
        // The check is EXPECT, not ASSERT, so a failed call is reported with the command and
        // arguments and the test goes on.
        EXPECT_TRUE(result.contains("ok")) << command << " " << args << ": " << result.dump();
        // A failed call yields a null Json, which then fails the caller's own comparison as well.
        return result.value("ok", Json());
    }

    // The reply's JSON text as it travels, taken from the scheme directly.
    std::string wire(std::string_view command, std::string_view args = "{}") {
        // Requires a command of the form "plugin:<set>|<name>"; the 7 skips the "plugin:" prefix.
        // For "plugin:window|title" the '|' is at index 13, substr(7, 6) is "window", and the path
        // becomes "plugin%3Awindow%7Ctitle", which is ':' and '|' percent-encoded.
        std::string path = "plugin%3A" + std::string(command.substr(7, command.find('|') - 7)) +
                           "%7C" + std::string(command.substr(command.find('|') + 1));
        // The request goes around S.invoke: it posts the arguments as JSON with the callback,
        // error and invoke-key headers the scheme expects, using the page's KEY. It returns the
        // raw status and body text.
        Json result = g_fixture->run(
            "const r = await fetch('ipc://localhost/" + path +
            "', {method: 'POST', body: JSON.stringify(" + std::string(args) +
            "), headers: {'Content-Type': 'application/json', 'Shell-Callback': '1', "
            "'Shell-Error': '2', 'Shell-Invoke-Key': KEY}});\n"
            "return {status: r.status, body: await r.text()};");
        // Any status other than 200 fails the check, and then the body is compared as well.
        EXPECT_EQ(result.value("status", 0), 200) << result.dump();
        // The body stays text, so callers can check exact number formatting such as "1.0" against
        // "1", and member order, which a parsed Json would hide.
        return result.value("body", "");
    }

    // Every wait in these tests gets the same 20-second limit. The result is false if the
    // condition never held.
    bool wait_for(const std::function<bool()>& done) { return spin_until(done, 20s); }
};

// The 26 served commands that read `label`, each with arguments that it accepts.
struct Served {
    // The full command name, with the "plugin:window|" prefix.
    std::string_view command;
    // Page code placed after the label inside the object literal, or empty.
    std::string_view extra;  // further members of the arguments object
};
// The window commands that take an optional label. Only monitor_from_point needs further members.
// internal_toggle_maximize changes the window, so the loops that compare reads skip it.
constexpr std::array<Served, 25> label_commands{{
    {"plugin:window|scale_factor", ""},
    {"plugin:window|inner_position", ""},
    {"plugin:window|outer_position", ""},
    {"plugin:window|inner_size", ""},
    {"plugin:window|outer_size", ""},
    {"plugin:window|is_fullscreen", ""},
    {"plugin:window|is_minimized", ""},
    {"plugin:window|is_maximized", ""},
    {"plugin:window|is_focused", ""},
    {"plugin:window|is_decorated", ""},
    {"plugin:window|is_resizable", ""},
    {"plugin:window|is_maximizable", ""},
    {"plugin:window|is_minimizable", ""},
    {"plugin:window|is_closable", ""},
    {"plugin:window|is_visible", ""},
    {"plugin:window|is_enabled", ""},
    {"plugin:window|title", ""},
    {"plugin:window|current_monitor", ""},
    {"plugin:window|primary_monitor", ""},
    {"plugin:window|monitor_from_point", "x: 10.9, y: -0.5"},
    {"plugin:window|available_monitors", ""},
    {"plugin:window|cursor_position", ""},
    {"plugin:window|theme", ""},
    {"plugin:window|is_always_on_top", ""},
    {"plugin:window|internal_toggle_maximize", ""},
}};

// Joins an optional label member and the extra members into one object literal. ("label: 'main'",
// "x: 10.9, y: -0.5") gives "{label: 'main', x: 10.9, y: -0.5}"; ("", "x: 1") gives "{x: 1}"; ("",
// "") gives "{}".
std::string with_extra(std::string_view members, std::string_view extra) {
    // The label member, or an empty string for an object without a label.
    std::string inner(members);
    if (!extra.empty()) {
        // The comma goes in only when both parts are present, so no leading comma appears.
        inner += (inner.empty() ? "" : ", ") + std::string(extra);
    }
    // The braces always wrap the result, so an empty label and no extras still make a valid empty
    // object.
    return "{" + inner + "}";
}

// ---------------------------------------------------------------------------------
// The window set under X11 with a window manager

using WindowSet = Commands;

// Checks that "main", '', null, an absent label and no arguments at all all select the caller's
// window. Whole replies are compared, so each read must give the same value across the calls in
// one iteration.
TEST_F(WindowSet, MainEmptyNullAndAbsentLabelsAgree) {
    // One SCOPED_TRACE per row names the command in any failure from that iteration.
    for (const Served& row : label_commands) {
        if (row.command == "plugin:window|internal_toggle_maximize") {
            continue;  // changes what the others read
        }
        SCOPED_TRACE(row.command);
        // The reply for 'main' is the reference for the other forms, so it must succeed before
        // they are compared.
        Json main = call(row.command, with_extra("label: 'main'", row.extra));
        ASSERT_TRUE(main.contains("ok")) << main.dump();
        EXPECT_EQ(call(row.command, with_extra("label: ''", row.extra)), main);
        EXPECT_EQ(call(row.command, with_extra("label: null", row.extra)), main);
        EXPECT_EQ(call(row.command, with_extra("", row.extra)), main);
        // Calls with no argument object can only be made for commands that need no extra members;
        // monitor_from_point would fail for lack of x.
        if (row.extra.empty()) {
            EXPECT_EQ(call(row.command, ""), main);  // no arguments at all
        }
    }
}

// A label that names no window fails every labelled command, the toggle included, with the same
// text.
TEST_F(WindowSet, OtherLabelIsWindowNotFoundExceptForTheWindowList) {
    for (const Served& row : label_commands) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(call(row.command, with_extra("label: 'other'", row.extra)),
                  (Json{{"error", "window not found"}}));
    }
    // The toggle also failed for 'other', so the shared window must still be restored.
    EXPECT_FALSE(window().record().maximized);  // the toggle ran on no window
    // get_all_windows ignores any label and always lists the one window.
    EXPECT_EQ(ok("plugin:window|get_all_windows", "{label: 'other'}"), Json::array({"main"}));
    EXPECT_EQ(ok("plugin:window|get_all_windows", ""), Json::array({"main"}));
    // The exact wire text: a compact JSON array with no spaces.
    EXPECT_EQ(wire("plugin:window|get_all_windows"), R"(["main"])");
}

// Wrong argument types and bytes payloads are rejected per argument, and the error text names both
// the argument and the command.
TEST_F(WindowSet, ArgumentsOfTheWrongKindFailWithTheirReason) {
    for (const Served& row : label_commands) {
        SCOPED_TRACE(row.command);
        // The bare command name after '|', which is the form the error texts use.
        std::string name(row.command.substr(row.command.find('|') + 1));
        EXPECT_EQ(call(row.command, with_extra("label: 5", row.extra)),
                  (Json{{"error", "invalid args `label` for command `" + name +
                                      "`: invalid type: integer `5`, expected a string"}}));
        // A bytes payload fails at the first argument read, the label.
        EXPECT_EQ(
            call(row.command, "new Uint8Array([1, 2])"),
            (Json{{"error", "invalid args `label` for command `" + name + "`: command " + name +
                                " expected a value for key label but the IPC "
                                "call used a bytes payload"}}));
    }
    // get_all_windows reads no argument at all.
    EXPECT_EQ(ok("plugin:window|get_all_windows", "new Uint8Array([1])"), Json::array({"main"}));
    // A label of the wrong type is no error either, because get_all_windows reads no label.
    EXPECT_EQ(ok("plugin:window|get_all_windows", "{label: 5}"), Json::array({"main"}));

    struct Row {
        std::string_view args;
        std::string_view error;
    };
    // The order of these rows shows how arguments are checked. x is checked before y, and null and
    // strings are type errors for an f64. Every argument is checked before the label is looked up,
    // so only fully valid arguments reach "window not found".
    const std::array rows{
        Row{"{y: 1}",
            "invalid args `x` for command `monitor_from_point`: command "
            "monitor_from_point missing required key x"},
        Row{"{x: 1}",
            "invalid args `y` for command `monitor_from_point`: command "
            "monitor_from_point missing required key y"},
        Row{"{x: null, y: 1}",
            "invalid args `x` for command `monitor_from_point`: invalid "
            "type: null, expected f64"},
        Row{"{x: '1', y: 1}",
            "invalid args `x` for command `monitor_from_point`: invalid "
            "type: string \"1\", expected f64"},
        // Every argument is read before the window is looked up.
        Row{"{label: 'other', y: 1}",
            "invalid args `x` for command `monitor_from_point`: "
            "command monitor_from_point missing required key x"},
        Row{"{label: 'other', x: 1, y: 1}", "window not found"},
    };
    // Each row goes to monitor_from_point, and the test expects the row's exact error text.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        EXPECT_EQ(call("plugin:window|monitor_from_point", row.args), (Json{{"error", row.error}}));
    }
}

// A number or string payload is taken as no label at all: the call answers for the caller's
// window.
TEST_F(WindowSet, APayloadThatIsNotAnObjectMeansTheCallersWindow) {
    // (An array would travel as bytes.)
    EXPECT_EQ(call("plugin:window|is_visible", "42"), (Json{{"ok", true}}));
    // "bridge test" is the title the page's window carries in these tests.
    EXPECT_EQ(call("plugin:window|title", "'main'"), (Json{{"ok", "bridge test"}}));
}

// Two kinds of refusal. Unknown names fail with "Command <name> not found", giving the bare name.
// Known but ungranted commands fail with "not allowed by ACL", giving the full prefixed name.
TEST_F(WindowSet, UnservedAndUngrantedCommands) {
    struct Row {
        std::string_view command;
        std::string_view error;
    };
    const std::array rows{
        Row{"plugin:window|activity_name", "Command activity_name not found"},
        Row{"plugin:window|scene_identifier", "Command scene_identifier not found"},
        Row{"plugin:window|start_dragging",
            "Command plugin:window|start_dragging not allowed by ACL"},
        Row{"plugin:window|toggle_maximize",
            "Command plugin:window|toggle_maximize not allowed by ACL"},
        Row{"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        // Each command is sent with a valid label, so the only reason for failure is the refusal
        // itself.
        EXPECT_EQ(call(row.command, "{label: 'main'}"), (Json{{"error", row.error}}));
    }
    // The refused set_title left the GTK title untouched.
    EXPECT_EQ(gtk_window_get_title(gtk_window()), std::string("bridge test"));
}

// Waits for mapping first, so the geometry comes from the display server rather than from GTK
// before the window is shown.
TEST_F(WindowSet, AnswersAreWhatGtkAndTheRecordHold) {
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk_window())); }));
    EXPECT_EQ(ok("plugin:window|title"), "bridge test");
    EXPECT_EQ(ok("plugin:window|is_visible"), true);
    EXPECT_EQ(ok("plugin:window|is_decorated"), true);
    EXPECT_EQ(ok("plugin:window|is_resizable"), true);
    EXPECT_EQ(ok("plugin:window|is_closable"), true);
    EXPECT_EQ(ok("plugin:window|is_enabled"), true);
    EXPECT_EQ(ok("plugin:window|is_maximizable"), true);
    EXPECT_EQ(ok("plugin:window|is_minimizable"), true);
    EXPECT_EQ(ok("plugin:window|is_fullscreen"), false);
    EXPECT_EQ(ok("plugin:window|is_minimized"), false);
    EXPECT_EQ(ok("plugin:window|is_always_on_top"), false);
    // Focus depends on the window manager, so is_focused is compared with GTK's own active state
    // instead of a fixed value.
    EXPECT_EQ(ok("plugin:window|is_focused"), gtk_window_is_active(gtk_window()) != FALSE);
    EXPECT_EQ(ok("plugin:window|scale_factor"), 1.0);
    // The wire check shows that a scale of 1 travels as a float, "1.0", not as the integer 1.
    EXPECT_EQ(wire("plugin:window|scale_factor"), "1.0");

    // Geometry from the record, which follows the display server: the same as X says.
    int width = 0, height = 0, x = 0, y = 0;
    // The client area size in GTK's terms; the set runs at scale 1, so it equals the physical
    // size.
    gtk_window_get_size(gtk_window(), &width, &height);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window()));
    gdk_window_get_origin(gdk_window, &x, &y);
    // The inner size is compared as wire text, so the member order (width first, then height) is
    // checked too.
    EXPECT_EQ(wire("plugin:window|inner_size"), "{\"width\":" + std::to_string(width) +
                                                    ",\"height\":" + std::to_string(height) + "}");
    // The inner position is the GDK window's origin on the root window.
    EXPECT_EQ(ok("plugin:window|inner_position"), (Json{{"x", x}, {"y", y}}));
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    // The outer position and size come from the frame extents, which include openbox's
    // decorations.
    EXPECT_EQ(ok("plugin:window|outer_position"), (Json{{"x", frame.x}, {"y", frame.y}}));
    EXPECT_EQ(ok("plugin:window|outer_size"),
              (Json{{"width", frame.width}, {"height", frame.height}}));
    // openbox draws a frame around the client area.
    EXPECT_GT(frame.height, height);
}

// Moves and resizes through GTK, then waits for the record to catch up with the display server
// before each command is checked.
TEST_F(WindowSet, RecordFollowsAMoveAndAResize) {
    gtk_window_move(gtk_window(), 40, 60);
    gtk_window_resize(gtk_window(), 700, 500);
    // The size is waited for on its own, because the record can take it before or after the
    // position.
    ASSERT_TRUE(wait_for([&] {
        const WindowRecord& r = window().record();
        return r.width == 700 && r.height == 500;
    }));
    EXPECT_EQ(ok("plugin:window|inner_size"), (Json{{"width", 700}, {"height", 500}}));
    int x = 0, y = 0;
    // The expected position is the actual X origin, not (40, 60): the window manager places the
    // frame at the requested point, so the client origin can differ.
    ASSERT_TRUE(wait_for([&] {
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(gtk_window())), &x, &y);
        return window().record().x == x && window().record().y == y;
    }));
    EXPECT_EQ(ok("plugin:window|inner_position"), (Json{{"x", x}, {"y", y}}));
}

// Builds the monitor object the commands are expected to return, so that the tests compare against
// GDK itself. GDK gives logical geometry; each value is multiplied by the integer scale to get
// physical pixels, so at scale 2 a 640-wide monitor becomes 1280.
Json monitor_json(GdkMonitor* monitor) {
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    int scale = gdk_monitor_get_scale_factor(monitor);
    // The model can be null; the expected name is then JSON null rather than a string.
    const char* model = gdk_monitor_get_model(monitor);
    // nlohmann::json objects keep their keys sorted, so comparing against this Json ignores member
    // order; the wire check later in MonitorsAreGdksInPhysicalPixels covers the order.
    return Json{{"name", model != nullptr ? Json(model) : Json()},
                {"size", {{"width", geometry.width * scale}, {"height", geometry.height * scale}}},
                {"position", {{"x", geometry.x * scale}, {"y", geometry.y * scale}}},
                {"workArea",
                 {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
                  {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}},
                {"scaleFactor", static_cast<double>(scale)}};
}

// Compares every monitor command with GDK's own view of the monitors, in physical pixels.
TEST_F(WindowSet, MonitorsAreGdksInPhysicalPixels) {
    GdkDisplay* display = gdk_display_get_default();
    Json all = Json::array();
    // The list is built in GDK's index order, and the reply is expected to be an array in the same
    // order.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    // The test needs at least one monitor, which the Xvfb screen provides.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(ok("plugin:window|available_monitors"), all);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // GDK may name no primary monitor; the reply is then expected to be null.
    EXPECT_EQ(ok("plugin:window|primary_monitor"), primary ? monitor_json(primary) : Json());
    GdkMonitor* current =
        gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(gtk_window())));
    // The current monitor is the one GDK finds for the window, which must exist for the comparison
    // to mean anything.
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(ok("plugin:window|current_monitor"), monitor_json(current));

    // x 10.9 and y -0.5 ask GDK for the point (10, 0).
    EXPECT_EQ(ok("plugin:window|monitor_from_point", "{x: 10.9, y: -0.5}"),
              monitor_json(gdk_display_get_monitor_at_point(display, 10, 0)));
    // Far outside the desktop GDK names the nearest monitor.
    EXPECT_EQ(ok("plugin:window|monitor_from_point", "{x: 1e12, y: -1e12}"),
              monitor_json(gdk_display_get_monitor_at_point(display, INT32_MAX, INT32_MIN)));

    // The members in their fixed order, the scale factor as a float.
    std::string text = wire("plugin:window|current_monitor");
    // The first place each member name appears in the wire text. The top-level "size" and
    // "position" come before "workArea", so their first matches are the top-level members.
    std::vector<std::size_t> at;
    for (const char* member :
         {"\"name\"", "\"size\"", "\"position\"", "\"workArea\"", "\"scaleFactor\""}) {
        at.push_back(text.find(member));
        EXPECT_NE(at.back(), std::string::npos) << member << " in " << text;
    }
    // Sorted positions mean the members travel in the fixed order name, size, position, workArea,
    // scaleFactor.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
    // scaleFactor is the last member and is a float even at scale 1.
    EXPECT_NE(text.find("\"scaleFactor\":1.0}"), std::string::npos) << text;
}

// The pointer is warped to (123, 45) on the default screen, and cursor_position must report those
// coordinates as floats.
TEST_F(WindowSet, CursorPositionIsThePointersInFloats) {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    ASSERT_NE(pointer, nullptr);
    gdk_device_warp(pointer, gdk_screen_get_default(), 123, 45);
    // The sync makes sure the X server has applied the warp before the command asks for the
    // pointer.
    gdk_display_sync(gdk_display_get_default());
    EXPECT_EQ(wire("plugin:window|cursor_position"), R"({"x":123.0,"y":45.0})");
}

// The toggle maximises and then restores, and the record follows the window manager's answer.
TEST_F(WindowSet, ToggleMaximizesThenRestores) {
    ASSERT_FALSE(window().record().maximized);
    // The command replies with ok null right away; the change itself arrives later, so the test
    // waits for the record.
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), (Json{{"ok", nullptr}}));
    ASSERT_TRUE(wait_for([&] { return window().record().maximized; }))
        << "the window manager did not maximise the window";
    EXPECT_EQ(ok("plugin:window|is_maximized"), true);

    // The second toggle, sent with an explicit 'main' label, restores the window.
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize", "{label: 'main'}"),
              (Json{{"ok", nullptr}}));
    ASSERT_TRUE(wait_for([&] { return !window().record().maximized; }));
    EXPECT_EQ(ok("plugin:window|is_maximized"), false);

    // A window that cannot be resized is left alone.
    gtk_window_set_resizable(gtk_window(), FALSE);
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), (Json{{"ok", nullptr}}));
    EXPECT_EQ(ok("plugin:window|is_resizable"), false);
    // The sync and the wait give the window manager time to act on any request that was sent. Only
    // after that do both the record and GTK have to show the window still restored.
    gdk_display_sync(gdk_display_get_default());
    spin_for(500ms);  // time in which a maximise request would be answered
    EXPECT_FALSE(window().record().maximized);
    EXPECT_FALSE(gtk_window_is_maximized(gtk_window()));
    // Resizable again, so later tests on the shared window can maximise it.
    gtk_window_set_resizable(gtk_window(), TRUE);
}

#ifdef GDK_WINDOWING_X11
// Presses of the real pointer through the X server, at a point of the window.
void click_window(Window& window, int clicks) {
    // The X window id lets xdotool aim at this window.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
    // On failure ASSERT_TRUE leaves this void function at once, and the test is marked failed.
    ASSERT_TRUE(GDK_IS_X11_WINDOW(gdk_window));
    std::string xid = std::to_string(gdk_x11_window_get_xid(gdk_window));
    std::string repeat = std::to_string(clicks);
    // xdotool moves the pointer to (40, 40) inside the window and clicks button 1 `clicks` times,
    // 60 ms apart.
    gchar* argv[] = {const_cast<gchar*>("xdotool"),
                     const_cast<gchar*>("mousemove"),
                     const_cast<gchar*>("--window"),
                     xid.data(),
                     const_cast<gchar*>("40"),
                     const_cast<gchar*>("40"),
                     const_cast<gchar*>("click"),
                     const_cast<gchar*>("--repeat"),
                     repeat.data(),
                     const_cast<gchar*>("--delay"),
                     const_cast<gchar*>("60"),
                     const_cast<gchar*>("1"),
                     nullptr};
    // Waits for xdotool to end, so that no press of this call arrives after the caller
    // has moved on (the X server queues them; the window reads them when the loop runs).
    GError* error = nullptr;
    // g_spawn_sync fills this with the child's wait status, which g_spawn_check_wait_status turns
    // into success or failure.
    gint status = 0;
    // No working directory, environment or output capture is given; only the status is kept.
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                             nullptr, &status, &error))
        << (error ? error->message : "");
    // A non-zero exit of xdotool fails the test, just as a failure to start it does.
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
}
#endif

// The set's page script turns a double press on a drag region into
// internal_toggle_maximize; a single press asks for start_dragging, which is refused.
TEST_F(WindowSet, DoublePressOnADragRegionTogglesMaximisation) {
#ifndef GDK_WINDOWING_X11
    // Needs xdotool and X window ids, so it runs only with the X11 backend.
    GTEST_SKIP() << "X11 only";
#else
    // Fills the whole page with one drag region and records the detail of each mousedown that
    // reaches the page's own listener.
    g_fixture->run(
        "document.body.innerHTML = '<div data-shell-drag-region style=\"position:fixed;inset:0\">"
        "</div>';\n"
        "window.__presses = [];\n"
        "document.addEventListener('mousedown', (e) => window.__presses.push(e.detail));\n"
        "return true;");
    ASSERT_FALSE(window().record().maximized);
    // Two real clicks through the X server, which GDK delivers to the web view as a double press.
    click_window(window(), 2);
    // On failure the message shows which press counts reached the page, for diagnosis.
    ASSERT_TRUE(wait_for([&] { return window().record().maximized; }))
        << "presses the page saw: " << g_fixture->run("return window.__presses;").dump();
    // The script took the presses before the page's own listener.
    EXPECT_EQ(g_fixture->run("return window.__presses;"), Json::array());
    // On a loaded display the window manager may still be placing the maximised window
    // when the presses come, and they do not land as one double press: press again.
    bool restored = false;
    // Up to three attempts; each one waits past the double-click time and then clicks twice again.
    for (int attempt = 0; attempt < 3 && !restored; ++attempt) {
        spin_for(600ms);  // past the double-click time, so the next presses count afresh
        click_window(window(), 2);
        restored = wait_for([&] { return !window().record().maximized; });
    }
    // The window must end restored, so later tests start from a restored window.
    ASSERT_TRUE(restored);
#endif
}

// Which presses the set's page script takes as drag regions, each dispatched as the
// browser dispatches a press: a composed, cancelable mousedown. A single press on a drag
// region is taken (default prevented, the page's own listeners never see it) and asks for
// start_dragging, which is refused, so nothing moves during the table.
constexpr std::string_view drag_fixture = R"(
<div data-shell-drag-region id="empty"></div>
<div data-shell-drag-region="true" id="true"></div>
<div data-shell-drag-region><span id="in-empty">x</span></div>
<div data-shell-drag-region="true"><span id="in-true">x</span></div>
<div data-shell-drag-region="deep"><div data-shell-drag-region="true"><span id="in-true-in-deep">x</span></div></div>
<div data-shell-drag-region="deep"><span><span id="in-deep">x</span></span></div>
<div data-shell-drag-region="deep" id="deep"></div>
<div data-shell-drag-region="false" id="false"></div>
<div data-shell-drag-region="deep"><div data-shell-drag-region="false"><span id="in-false-in-deep">x</span></div></div>
<div data-shell-drag-region="yes" id="yes"></div>
<div data-shell-drag-region="deep"><div data-shell-drag-region="yes" id="yes-in-deep"></div></div>
<p id="plain">x</p>
<div data-shell-drag-region="deep">
  <a href="#" id="a">x</a><button id="button">x</button><input id="input"><select id="select"></select>
  <textarea id="textarea"></textarea><label id="label">x</label>
  <details><summary id="summary">x</summary></details>
  <div contenteditable id="editable-empty">x</div><div contenteditable="true" id="editable-true">x</div>
  <div contenteditable="plaintext-only" id="editable-plain">x</div>
  <div contenteditable="false" id="editable-false">x</div>
  <div tabindex="0" id="tabindex-0">x</div><div tabindex="-1" id="tabindex-minus-1">x</div>
  <div role="button" id="role-button">x</div><div role="link" id="role-link">x</div>
  <div role="menuitem" id="role-menuitem">x</div><div role="tab" id="role-tab">x</div>
  <div role="checkbox" id="role-checkbox">x</div><div role="radio" id="role-radio">x</div>
  <div role="switch" id="role-switch">x</div><div role="option" id="role-option">x</div>
  <div role="presentation" id="role-presentation">x</div>
  <button data-shell-drag-region id="button-marked">x</button>
  <div contenteditable="true"><span id="in-editable">x</span></div>
  <svg><rect id="svg-rect" data-shell-drag-region="false" width="5" height="5"/></svg>
</div>
<div data-shell-drag-region="deep" contenteditable="true"><span id="in-editable-deep">x</span></div>
<div data-shell-drag-region><svg id="svg-in-empty" data-shell-drag-region width="5" height="5"></svg></div>
<div id="host-plain"></div>
<div id="host-marked" data-shell-drag-region></div>
<div id="host-deep" data-shell-drag-region="deep"></div>
)";

// Builds drag_fixture and three open shadow roots, and defines press(id, detail, button):
// whether the script took the press.
constexpr std::string_view drag_setup = R"(
document.body.innerHTML = FIXTURE;
document.getElementById('host-plain').attachShadow({mode: 'open'}).innerHTML =
    '<div data-shell-drag-region id="shadow-empty"></div>';
document.getElementById('host-marked').attachShadow({mode: 'open'}).innerHTML =
    '<span id="shadow-in-marked-host">x</span>';
document.getElementById('host-deep').attachShadow({mode: 'open'}).innerHTML =
    '<button id="shadow-button">x</button><span id="shadow-span">x</span>';
window.__seen = [];
document.addEventListener('mousedown', (e) => window.__seen.push(e.detail));
const find = (id) => {
  for (const root of [document, ...[...document.querySelectorAll('[id^=host-]')].map(
           (host) => host.shadowRoot)]) {
    const found = root.getElementById(id);
    if (found) return found;
  }
  return null;
};
window.press = (id, detail, button) => {
  const element = find(id);
  if (!element) return 'no element ' + id;
  window.__seen = [];
  const event = new MouseEvent('mousedown', {bubbles: true, cancelable: true, composed: true,
                                             detail, button});
  const notCancelled = element.dispatchEvent(event);
  if (notCancelled !== !event.defaultPrevented) return 'inconsistent';
  if (event.defaultPrevented === (window.__seen.length !== 0)) return 'taken but also seen';
  return event.defaultPrevented;
};
return true;
)";

// Each row dispatches one synthetic press on a fixture element and expects whether the page script
// took it. Single presses only ask for the refused start_dragging, and the other rows use third
// presses, zero counts and other buttons, so no row toggles the window.
TEST_F(WindowSet, DragRegionTestFollowsTheAttributeRulesOnTheComposedPath) {
    // An earlier test may leave the window maximised, or have its last presses still on
    // the way: start from a restored window, so that the check at the end means this
    // table toggled nothing.
    gtk_window_unmaximize(gtk_window());
    // Starts from a restored window, so the final check shows that this table toggled nothing.
    ASSERT_TRUE(wait_for([&] { return !window().record().maximized; }));
    // drag_setup holds the placeholder FIXTURE, seven characters long. Only its first occurrence
    // is replaced, by the fixture quoted as a page string literal.
    std::string setup(drag_setup);
    setup.replace(setup.find("FIXTURE"), 7, quoted(drag_fixture));
    // The setup script returns true once the fixture, the shadow roots, find() and press() are all
    // in place.
    ASSERT_EQ(g_fixture->run(setup), true);

    // A detail of 1 is a single press and a button of 0 is the primary button, unless the row says
    // otherwise.
    struct Row {
        std::string_view id;
        bool region;
        std::string_view why;
        int detail = 1;
        int button = 0;
    };
    // The rows hold the walk's rules: the element pressed first on the composed path, then the
    // elements further out. Clickable elements stop the walk, and elements that are not HTML are
    // skipped. The last four rows show that only a single or double press of the primary button is
    // taken.
    constexpr std::array rows{
        Row{"empty", true, "empty value on the first entry"},
        Row{"true", true, "\"true\" on the first entry"},
        Row{"in-empty", false, "empty value further out ends the walk"},
        Row{"in-true", false, "\"true\" further out ends the walk"},
        Row{"in-true-in-deep", false, "\"true\" further out ends the walk before \"deep\""},
        Row{"in-deep", true, "\"deep\" covers its subtree"},
        Row{"deep", true, "\"deep\" on the first entry"},
        Row{"false", false, "\"false\" on the first entry"},
        Row{"in-false-in-deep", false, "\"false\" ends the walk before \"deep\""},
        Row{"yes", false, "another value goes on, to the end of the path"},
        Row{"yes-in-deep", true, "another value goes on, to \"deep\""},
        Row{"plain", false, "no attribute on the whole path"},
        Row{"a", false, "clickable: A"},
        Row{"button", false, "clickable: BUTTON"},
        Row{"input", false, "clickable: INPUT"},
        Row{"select", false, "clickable: SELECT"},
        Row{"textarea", false, "clickable: TEXTAREA"},
        Row{"label", false, "clickable: LABEL"},
        Row{"summary", false, "clickable: SUMMARY"},
        Row{"editable-empty", false, "clickable: contenteditable with an empty value"},
        Row{"editable-true", false, "clickable: contenteditable=true"},
        Row{"editable-plain", false, "clickable: contenteditable=plaintext-only"},
        Row{"editable-false", true, "not clickable: contenteditable=false"},
        Row{"tabindex-0", false, "clickable: tabindex=0"},
        Row{"tabindex-minus-1", true, "not clickable: tabindex=-1"},
        Row{"role-button", false, "clickable: role button"},
        Row{"role-link", false, "clickable: role link"},
        Row{"role-menuitem", false, "clickable: role menuitem"},
        Row{"role-tab", false, "clickable: role tab"},
        Row{"role-checkbox", false, "clickable: role checkbox"},
        Row{"role-radio", false, "clickable: role radio"},
        Row{"role-switch", false, "clickable: role switch"},
        Row{"role-option", false, "clickable: role option"},
        Row{"role-presentation", true, "not clickable: role presentation"},
        Row{"button-marked", true, "a clickable element with the attribute follows the attribute"},
        Row{"in-editable", false, "the editable parent is clickable"},
        Row{"in-editable-deep", true, "inherited editability does not make a span clickable"},
        Row{"svg-rect", true, "elements that are not HTML are skipped, their \"false\" too"},
        Row{"svg-in-empty", false, "the skipped first entry is still the first entry"},
        Row{"shadow-empty", true, "the first entry is inside the shadow root, not the host"},
        Row{"shadow-in-marked-host", false, "the host is not the first entry"},
        Row{"shadow-button", false, "a clickable element in the shadow root"},
        Row{"shadow-span", true, "\"deep\" on the host covers its shadow root"},
        Row{"empty", false, "a third press", 3},
        Row{"empty", false, "a press that counts nothing", 0},
        Row{"empty", false, "the middle button", 1, 1},
        Row{"empty", false, "the right button", 1, 2},
    };
    // press() returns a string when its own consistency checks fail, and a string never equals a
    // bool, so those failures show up here too.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.id) + ": " + std::string(row.why));
        EXPECT_EQ(
            g_fixture->run("return press(" + quoted(row.id) + ", " + std::to_string(row.detail) +
                           ", " + std::to_string(row.button) + ");"),
            row.region);
    }
    // No row reached internal_toggle_maximize, so the window must still be restored.
    EXPECT_FALSE(window().record().maximized);
}

// A double press sends internal_toggle_maximize, also for a region inside a shadow root.
TEST_F(WindowSet, DoublePressInAShadowRootTogglesMaximisation) {
    // A synthetic composed double press inside an open shadow root must be taken, with its default
    // prevented, and must toggle maximisation.
    ASSERT_EQ(g_fixture->run(R"(
        const host = document.createElement('div');
        document.body.append(host);
        host.attachShadow({mode: 'open'}).innerHTML = '<div data-shell-drag-region id="x"></div>';
        const event = new MouseEvent('mousedown', {bubbles: true, cancelable: true,
                                                   composed: true, detail: 2});
        host.shadowRoot.getElementById('x').dispatchEvent(event);
        return event.defaultPrevented;)"),
              true);
    // The toggle from the page arrives later than the dispatch returns, so the test waits for the
    // record.
    ASSERT_TRUE(wait_for([&] { return window().record().maximized; }));
    // Restores through the command, so the shared window ends as it started.
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), (Json{{"ok", nullptr}}));
    ASSERT_TRUE(wait_for([&] { return !window().record().maximized; }));
}

// Iconify and deiconify through GTK; is_minimized must follow the window manager's state once the
// record has it.
TEST_F(WindowSet, MinimizedFollowsTheWindowManager) {
    gtk_window_iconify(gtk_window());
    ASSERT_TRUE(wait_for([&] { return window().record().minimized; }));
    EXPECT_EQ(ok("plugin:window|is_minimized"), true);
    gtk_window_deiconify(gtk_window());
    ASSERT_TRUE(wait_for([&] { return !window().record().minimized; }));
    EXPECT_EQ(ok("plugin:window|is_minimized"), false);
}

// Hiding is local to GTK, so is_visible can be checked at once. Showing goes through the window's
// show() and is waited for.
TEST_F(WindowSet, HiddenThenShown) {
    gtk_widget_hide(GTK_WIDGET(gtk_window()));
    EXPECT_EQ(ok("plugin:window|is_visible"), false);
    // show() is the same call the tray's "open" makes.
    window().show();  // the window message the tray's "open" sends
    ASSERT_TRUE(
        wait_for([&] { return gtk_widget_get_visible(GTK_WIDGET(gtk_window())) != FALSE; }));
    EXPECT_EQ(ok("plugin:window|is_visible"), true);
}

// ---------------------------------------------------------------------------------
// The web-view set

using WebviewSet = Commands;

// Exactly one web view, labelled "main", in the window "main", with windowLabel before label on
// the wire.
TEST_F(WebviewSet, OneWebviewInTheWindowMain) {
    EXPECT_EQ(wire("plugin:webview|get_all_webviews"),
              R"([{"windowLabel":"main","label":"main"}])");
    EXPECT_EQ(ok("plugin:webview|get_all_webviews", ""),
              Json::parse(R"([{"windowLabel":"main","label":"main"}])"));
}

// The web view size must match its GTK allocation, and its position must be (0, 0), whatever form
// the label takes.
TEST_F(WebviewSet, SizeAndPositionOfTheCallersWebview) {
    GtkWidget* webview = GTK_WIDGET(window().webview());
    // Waits for a real allocation, a width above 1, before reading the size.
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_allocated_width(webview) > 1; }));
    Json size{{"width", gtk_widget_get_allocated_width(webview)},
              {"height", gtk_widget_get_allocated_height(webview)}};
    EXPECT_EQ(ok("plugin:webview|webview_size", "{label: 'main'}"), size);
    EXPECT_EQ(ok("plugin:webview|webview_size", ""), size);
    EXPECT_EQ(ok("plugin:webview|webview_size", "{label: ''}"), size);
    // The web view sits at the window's origin, so its position is (0, 0).
    EXPECT_EQ(ok("plugin:webview|webview_position", "{label: ''}"), (Json{{"x", 0}, {"y", 0}}));
    EXPECT_EQ(ok("plugin:webview|webview_position", "{label: null}"), (Json{{"x", 0}, {"y", 0}}));
    EXPECT_EQ(wire("plugin:webview|webview_position"), R"({"x":0,"y":0})");
}

// Unknown labels, a differently cased 'Main', wrong types, unknown commands and ungranted
// commands, each with its exact error text.
TEST_F(WebviewSet, Failures) {
    struct Row {
        std::string_view command;
        std::string_view args;
        std::string_view error;
    };
    const std::array rows{
        Row{"plugin:webview|webview_position", "{label: 'other'}", "webview not found"},
        Row{"plugin:webview|webview_size", "{label: 'other'}", "webview not found"},
        Row{"plugin:webview|webview_size", "{label: 'Main'}", "webview not found"},
        Row{"plugin:webview|webview_size", "{label: 5}",
            "invalid args `label` for command `webview_size`: invalid type: integer `5`, "
            "expected a string"},
        Row{"plugin:webview|internal_toggle_devtools", "{}",
            "Command internal_toggle_devtools not found"},
        Row{"plugin:webview|set_webview_zoom", "{value: 2}",
            "Command plugin:webview|set_webview_zoom not allowed by ACL"},
        Row{"plugin:webview|set_webview_size", "{}",
            "Command plugin:webview|set_webview_size not allowed by ACL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(call(row.command, row.args), (Json{{"error", row.error}}));
    }
}

// ---------------------------------------------------------------------------------
// Theme

using ThemeWithoutPortal = Commands;
// With no portal on the bus, theme answers light.
TEST_F(ThemeWithoutPortal, AnswersLight) { EXPECT_EQ(ok("plugin:window|theme"), "light"); }

using ThemeWithDarkPortal = Commands;
// The fake portal reports dark, and the wire text is the bare JSON string "dark".
TEST_F(ThemeWithDarkPortal, AnswersDark) {
    EXPECT_EQ(ok("plugin:window|theme"), "dark");
    EXPECT_EQ(wire("plugin:window|theme"), R"("dark")");
}

using ThemeWithSilentPortal = Commands;

// The portal never answers: the call ends light after the 5-second limit, and all the
// while the window goes on handling input and other calls.
TEST_F(ThemeWithSilentPortal, WindowAnswersWhileThePortalIsAsked) {
    // The page notes the time the calls were made and starts both theme and is_visible without
    // awaiting either. It also records the first mousedown, so the three times can be compared
    // with the moment theme settles.
    g_fixture->run(
        "window.__seen = {};\n"
        "document.addEventListener('mousedown', () => { if (window.__seen.mousedown === undefined) "
        "window.__seen.mousedown = performance.now(); });\n"
        "window.__seen.asked = performance.now();\n"
        "window.__theme = settle(S.invoke('plugin:window|theme')).then((r) => {\n"
        "  window.__seen.theme = performance.now(); return r; });\n"
        "window.__visible = S.invoke('plugin:window|is_visible').then((v) => {\n"
        "  window.__seen.visible = performance.now(); return v; });\n"
        "return true;");

#ifdef GDK_WINDOWING_X11
    // A real click, through the X server, while the portal is being asked.
    click_window(window(), 1);
#endif

    // The longer 30-second limit covers the portal's 5-second wait.
    Json theme = g_fixture->run("return await window.__theme;", 30s);
    EXPECT_EQ(theme, (Json{{"ok", "light"}}));
    Json seen = g_fixture->run("return window.__seen;");
    // The is_visible promise is awaited here only for its value; its time was already recorded in
    // __seen.
    EXPECT_EQ(g_fixture->run("return await window.__visible;"), true);
    ASSERT_TRUE(seen.contains("theme") && seen.contains("visible") && seen.contains("mousedown"))
        << seen.dump();
    // The portal was really waited for...
    EXPECT_GE(seen["theme"].get<double>() - seen["asked"].get<double>(), 4900.0) << seen.dump();
    // ...and meanwhile the window took input and answered another call.
    EXPECT_LT(seen["visible"].get<double>(), seen["theme"].get<double>()) << seen.dump();
    // The click was delivered before the theme call ended, so input kept flowing during the wait.
    EXPECT_LT(seen["mousedown"].get<double>(), seen["theme"].get<double>()) << seen.dump();
}

// ---------------------------------------------------------------------------------
// A window scale factor of 2 (GDK_SCALE=2)

using Scale = Commands;

// Under GDK_SCALE=2 the record and GTK hold logical pixels. Every size and position command must
// answer twice those values, and scale_factor must answer 2.0 on the wire.
TEST_F(Scale, PhysicalPixelsAreTwiceTheLogicalOnes) {
    ASSERT_EQ(gtk_widget_get_scale_factor(GTK_WIDGET(gtk_window())), 2);
    EXPECT_EQ(wire("plugin:window|scale_factor"), "2.0");
    // Waits for mapping, so the record holds the display server's geometry before it is doubled
    // for the comparison.
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtk_window())) != FALSE; }));
    const WindowRecord& record = window().record();
    EXPECT_EQ(ok("plugin:window|inner_size"),
              (Json{{"width", 2 * record.width}, {"height", 2 * record.height}}));
    EXPECT_EQ(ok("plugin:window|inner_position"), (Json{{"x", 2 * record.x}, {"y", 2 * record.y}}));
    GtkWidget* webview = GTK_WIDGET(window().webview());
    EXPECT_EQ(ok("plugin:webview|webview_size"),
              (Json{{"width", 2 * gtk_widget_get_allocated_width(webview)},
                    {"height", 2 * gtk_widget_get_allocated_height(webview)}}));
    // The primary monitor's size is its GDK geometry doubled, and its scaleFactor is the float
    // 2.0.
    Json monitor = ok("plugin:window|primary_monitor");
    EXPECT_EQ(monitor["scaleFactor"], 2.0);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &geometry);
    EXPECT_EQ(monitor["size"],
              (Json{{"width", 2 * geometry.width}, {"height", 2 * geometry.height}}));
}

// ---------------------------------------------------------------------------------
// Wayland (weston, headless)

using Wayland = Commands;

// Under weston the pointer position comes back as (0.0, 0.0). Every labelled read still answers
// ok, and the toggle really maximises the window.
TEST_F(Wayland, CursorPositionIsZeroAndEveryCommandAnswers) {
    // Checks the GDK display type to make sure the test runs under Wayland, not an X fallback.
    ASSERT_STREQ(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkWaylandDisplay");
    EXPECT_EQ(wire("plugin:window|cursor_position"), R"({"x":0.0,"y":0.0})");
    for (const Served& row : label_commands) {
        if (row.command == "plugin:window|internal_toggle_maximize") {
            continue;
        }
        SCOPED_TRACE(row.command);
        EXPECT_TRUE(call(row.command, with_extra("label: 'main'", row.extra)).contains("ok"));
    }
    EXPECT_EQ(ok("plugin:window|get_all_windows"), Json::array({"main"}));
    EXPECT_EQ(ok("plugin:window|title"), "bridge test");
    EXPECT_EQ(ok("plugin:window|is_visible"), true);
    EXPECT_EQ(ok("plugin:window|theme"), "light");
    EXPECT_FALSE(ok("plugin:window|available_monitors").empty());
    EXPECT_EQ(ok("plugin:webview|get_all_webviews").size(), 1u);
    // Here the toggle is called last, because it leaves the window maximised.
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), (Json{{"ok", nullptr}}));
    ASSERT_TRUE(wait_for([&] { return window().record().maximized; }));
    EXPECT_EQ(ok("plugin:window|is_maximized"), true);
}

}  // namespace
}  // namespace pelorin::testing

// Installs the shared environment, whose callback runs on the fixture. It waits up to 20 seconds
// for the window to be mapped, so that every test starts with geometry from the display server.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(
        new pelorin::testing::BridgeTestEnvironment([](pelorin::testing::BridgeTestApp& fixture) {
            // Settle on the first configure notification, so that the record holds what
            // the display server says and not what GTK guessed before mapping.
            pelorin::testing::spin_until(
                [&] { return gtk_widget_get_mapped(GTK_WIDGET(fixture.window->gtk_window())); },
                std::chrono::seconds(20));
        }));
    // Runs the tests of whichever group the command line selects.
    return RUN_ALL_TESTS();
}
