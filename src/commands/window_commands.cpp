/*
 * Serves the window command set: queries about the calling window or a window named by label, the
 * monitors, the pointer and the theme, plus one maximise toggle. Most rows are built by
 * window_row, which reads the optional label, resolves the window with find_target_window and then
 * runs a query on it. Geometry comes from the window's WindowRecord together with its scale
 * factor, while focus, decoration and visibility flags are read from GTK directly. Replies are
 * usually prebuilt JSON text. theme is deferred: it answers through the call's responder, possibly
 * after the portal replies.
 */
#include "commands/window_commands.h"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "command_args/args.h"
#include "command_args/geometry_json.h"
#include "desktop/environment.h"
#include "desktop/portal_theme.h"
#include "desktop/single_instance.h"
#include "protocol/page_scripts.h"

namespace pelorin::commands {
namespace {

using Json = nlohmann::json;

// A window that GTK has destroyed stays in the registry until the destroy signal is
// over; it counts as closed.
bool is_open(const std::shared_ptr<Window>& window) {
    // Both conditions are needed: a missing registry entry and a window whose web view is gone
    // both count as closed.
    return window && window->webview() != nullptr;
}

// Wraps text that is already JSON, so it is sent without being parsed again.
Result<Reply> text(std::string json) { return JsonText{std::move(json)}; }

// A row that asks one thing of the target window, named by the call's `label`.
template <class Query>
CommandRow window_row(std::string name, Query query) {
    // The label is optional; find_target_window falls back to the caller's own window when it is
    // absent or empty.
    TargetLookup<std::optional<std::string>, std::shared_ptr<Window>> lookup{
        [](const CommandArgs& args) { return args.optional<std::string>("label"); },
        [](Application& app, const Invocation& call, const std::optional<std::string>& label) {
            return find_target_window(app, call, label);
        }};
    // The reader ignores the arguments apart from label, and the query receives only the window.
    return target_row(std::move(name), std::move(lookup),
                      [query](const CommandArgs&) -> Result<TargetAction<std::shared_ptr<Window>>> {
                          return
                              [query](Application&, const Invocation&,
                                      std::shared_ptr<Window>& window) { return query(*window); };
                      });
}

// Turns a boolean getter into a row whose answer is a JSON true or false.
CommandRow flag_row(std::string name, bool (*read)(Window&)) {
    return window_row(std::move(name),
                      [read](Window& window) -> Result<Reply> { return Json(read(window)); });
}

// --- Monitors --------------------------------------------------------------------

MonitorInfo monitor_info(GdkMonitor* monitor) {
    // name stays at its default when GDK reports no model for the monitor.
    MonitorInfo info;
    if (const char* model = gdk_monitor_get_model(monitor)) {
        info.name = model;
    }
    // The monitor's own scale factor converts both the full geometry and the work area, so
    // monitors with different scales each use their own.
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{}, work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    info.size = physical_size(geometry.width, geometry.height, scale);
    info.position = physical_position(geometry.x, geometry.y, scale);
    info.work_area_size = physical_size(work_area.width, work_area.height, scale);
    info.work_area_position = physical_position(work_area.x, work_area.y, scale);
    info.scale_factor = scale;
    return info;
}

// A null monitor gives the JSON literal null instead of an object.
std::string monitor_or_null(GdkMonitor* monitor) {
    return monitor != nullptr ? to_json(monitor_info(monitor)) : "null";
}

GdkDisplay* display_of(Window& window) {
    return gtk_widget_get_display(GTK_WIDGET(window.gtk_window()));
}

// Tries the monitor holding the window's GDK window, then the primary monitor.
Result<Reply> current_monitor(Window& window) {
    GdkDisplay* display = display_of(window);
    GdkMonitor* monitor = nullptr;
    // An unrealized window has no GdkWindow yet, so the monitor lookup is skipped and the primary
    // monitor is used.
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()))) {
        monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    }
    if (monitor == nullptr) {
        monitor = gdk_display_get_primary_monitor(display);
    }
    // With no primary monitor either, the answer is null.
    return text(monitor_or_null(monitor));
}

Result<Reply> available_monitors(Window& window) {
    GdkDisplay* display = display_of(window);
    std::string list = "[";
    // The count is read once; monitors are listed in GDK's index order, with a comma before every
    // entry after the first.
    for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
        if (i > 0) {
            list += ',';
        }
        list += to_json(monitor_info(gdk_display_get_monitor(display, i)));
    }
    return text(list + "]");
}

// Desktop coordinates in GDK's logical units: truncated toward zero and clamped to the
// signed 32-bit range, not divided by any scale factor.
int point_coordinate(double value) {
    // NaN cannot be truncated or compared meaningfully, so it maps to 0.
    if (std::isnan(value)) {
        return 0;
    }
    // Example: 12.9 becomes 12 and -3.7 becomes -3; 1e12 clamps to 2147483647 and -1e12 to
    // -2147483648.
    double truncated = std::trunc(value);
    if (truncated <= std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (truncated >= std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    // The value is now strictly inside the int32 range, so the cast cannot overflow.
    return static_cast<int>(truncated);
}

// Monitors are compared by their geometry rectangles, not by pointer.
bool same_geometry(GdkMonitor* a, GdkMonitor* b) {
    GdkRectangle first{}, second{};
    gdk_monitor_get_geometry(a, &first);
    gdk_monitor_get_geometry(b, &second);
    return gdk_rectangle_equal(&first, &second) != FALSE;
}

// Answers the monitor that contains point (x, y), or null.
Result<Reply> monitor_from_point(Application& app, const Invocation& call) {
    // Every argument is read before the window is looked up.
    CommandArgs args(call);
    std::optional<std::string> label = PELORIN_TRY(args.optional<std::string>("label"));
    double x = PELORIN_TRY(args.required<double>("x"));
    double y = PELORIN_TRY(args.required<double>("y"));
    // The window matters only for choosing its display; the point is in desktop coordinates.
    std::shared_ptr<Window> window = PELORIN_TRY(find_target_window(app, call, label));
    GdkDisplay* display = display_of(*window);
    GdkMonitor* at_point =
        gdk_display_get_monitor_at_point(display, point_coordinate(x), point_coordinate(y));
    // A point outside every monitor gives null rather than an error.
    if (at_point == nullptr) {
        return text("null");
    }
    // Maps the monitor found at the point back to the first indexed monitor with the same
    // geometry, whose information is then answered.
    for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor != nullptr && same_geometry(monitor, at_point)) {
            return text(to_json(monitor_info(monitor)));
        }
    }
    return text("null");
}

// --- Cursor --------------------------------------------------------------------------

Result<Reply> cursor_position(Window&) {
    // Uses the default display, not the window's own, so the window argument only has to exist.
    GdkDisplay* display = gdk_display_get_default();
    // The answer whenever the pointer cannot be located.
    const std::string zero = R"({"x":0.0,"y":0.0})";
    // Wayland tells no client where the pointer is outside its own surfaces.
    if (display == nullptr ||
        std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkWaylandDisplay") {
        return text(zero);
    }
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    // On non-Wayland displays a missing pointer is an error, not zeros.
    if (pointer == nullptr) {
        return fail("the display has no pointer device");
    }
    double x = 0, y = 0;
    // Null for the screen output, since only the coordinates are used.
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    GdkWindow* group = gdk_display_get_default_group(display);
    // Logical pointer coordinates are multiplied by the default group window's scale factor, or by
    // 1 if there is no such group. Example: x = 100 at scale 2 answers 200.0.
    double scale = group != nullptr ? gdk_window_get_scale_factor(group) : 1;
    return text(R"({"x":)" + json_float(x * scale) + R"(,"y":)" + json_float(y * scale) + "}");
}

// --- Theme ---------------------------------------------------------------------------

std::string theme_json(WindowRecord::Theme theme) {
    // Any value other than dark is reported as light.
    return theme == WindowRecord::Theme::dark ? R"("dark")" : R"("light")";
}

// Asks the portal without blocking the loop: the call is answered when the portal
// replies or after the time limit, and the window keeps handling input meanwhile.
void theme(Application& app, Invocation& call) {
    // Copied out of the call so the portal callback can still answer after this function returns.
    std::shared_ptr<Responder> responder = call.responder;
    auto window = resolve_target_window(app, call);
    // Label and lookup errors reject the call with the error's message as text.
    if (!window) {
        responder->reject_text(std::move(window.error().message));
        return;
    }
    // A theme preferred on the window's record answers at once, without asking the portal.
    if (auto preferred = (*window)->record().preferred_theme) {
        responder->resolve_json(theme_json(*preferred));
        return;
    }
    // The session bus address is derived from the current environment and the process's real user
    // id.
    std::string address = desktop::session_bus_address(desktop::Environment::current(), getuid());
    desktop::read_portal_prefers_dark(
        std::move(address), desktop::portal_theme_time_limit, [responder](bool dark) {
            responder->resolve_json(
                theme_json(dark ? WindowRecord::Theme::dark : WindowRecord::Theme::light));
        });
}

// --- Toggle --------------------------------------------------------------------------

// Maximising happens later in the window manager; the record's flag follows when GDK
// reports the new state, so two toggles in a row before that both maximise.
Result<Reply> internal_toggle_maximize(Window& window) {
    // Answers null in every case; only the window manager's later state change is observable.
    GtkWindow* gtk_window = window.gtk_window();
    // Non-resizable windows are left as they are.
    if (!gtk_window_get_resizable(gtk_window)) {
        return Json();
    }
    // The decision uses the recorded state, not a live query.
    if (window.record().maximized) {
        gtk_window_unmaximize(gtk_window);
    } else {
        gtk_window_maximize(gtk_window);  // every window is maximizable here
    }
    return Json();
}

}  // namespace

// Reads the optional label itself, for callers such as theme that do not go through window_row.
Result<std::shared_ptr<Window>> resolve_target_window(Application& app, const Invocation& call) {
    CommandArgs args(call);
    std::optional<std::string> label = PELORIN_TRY(args.optional<std::string>("label"));
    return find_target_window(app, call, label);
}

Result<std::shared_ptr<Window>> find_target_window(Application& app, const Invocation& call,
                                                   const std::optional<std::string>& label) {
    // An empty label is treated like an absent one and selects the caller's window.
    std::shared_ptr<Window> window =
        app.find_window(label && !label->empty() ? *label : call.caller.window_label);
    // Unknown labels and windows whose web view is gone both produce the same message.
    if (!is_open(window)) {
        return fail("window not found");
    }
    return window;
}

CommandTable make_window_commands() {
    // Builds a query from a picker that returns an (x, y) pair from the record, converted with the
    // record's scale factor.
    auto record_position = [](auto pick) {
        return [pick](Window& window) -> Result<Reply> {
            const WindowRecord& record = window.record();
            auto [x, y] = pick(record);
            return text(to_json(physical_position(x, y, record.scale_factor)));
        };
    };
    // Same pattern as record_position, for widths and heights.
    auto record_size = [](auto pick) {
        return [pick](Window& window) -> Result<Reply> {
            const WindowRecord& record = window.record();
            auto [width, height] = pick(record);
            return text(to_json(physical_size(width, height, record.scale_factor)));
        };
    };
    // Captured by primary_monitor to reach the window's display.
    auto widget = [](Window& window) { return GTK_WIDGET(window.gtk_window()); };

    // In the order of the set's "default" group; activity_name and scene_identifier
    // are not served.
    return CommandTable({
        on_bridge("get_all_windows",
                  [](Application& app, const Invocation&) -> Result<Reply> {
                      // Lists the labels of open windows only; list.size() > 1 means an entry
                      // already follows the opening bracket.
                      std::string list = "[";
                      for (const auto& window : app.windows()) {
                          if (!is_open(window)) {
                              continue;
                          }
                          list += (list.size() > 1 ? "," : "") + json_string(window->label());
                      }
                      return text(list + "]");
                  }),
        window_row("scale_factor",
                   [](Window& window) -> Result<Reply> {
                       // The record's scale factor as a JSON float.
                       return text(json_float(window.record().scale_factor));
                   }),
        window_row("inner_position", record_position([](const WindowRecord& r) {
                       // Inner values are the record's client-area coordinates; outer values use
                       // its frame.
                       return std::pair<double, double>(r.x, r.y);
                   })),
        window_row("outer_position", record_position([](const WindowRecord& r) {
                       // The outer position comes from the frame, so it includes window
                       // decorations.
                       return std::pair<double, double>(r.frame.x, r.frame.y);
                   })),
        window_row("inner_size", record_size([](const WindowRecord& r) {
                       return std::pair<double, double>(r.width, r.height);
                   })),
        window_row("outer_size", record_size([](const WindowRecord& r) {
                       return std::pair<double, double>(r.frame.width, r.frame.height);
                   })),
        flag_row("is_fullscreen", [](Window& w) { return w.record().fullscreen; }),
        flag_row("is_minimized", [](Window& w) { return w.record().minimized; }),
        flag_row("is_maximized", [](Window& w) { return w.record().maximized; }),
        flag_row("is_focused",
                 [](Window& w) { return gtk_window_is_active(w.gtk_window()) != FALSE; }),
        flag_row("is_decorated",
                 [](Window& w) { return gtk_window_get_decorated(w.gtk_window()) != FALSE; }),
        flag_row("is_resizable",
                 [](Window& w) { return gtk_window_get_resizable(w.gtk_window()) != FALSE; }),
        flag_row("is_maximizable", [](Window&) { return true; }),
        flag_row("is_minimizable", [](Window&) { return true; }),
        flag_row("is_closable",
                 [](Window& w) { return gtk_window_get_deletable(w.gtk_window()) != FALSE; }),
        flag_row(
            "is_visible",
            [](Window& w) { return gtk_widget_is_visible(GTK_WIDGET(w.gtk_window())) != FALSE; }),
        flag_row(
            "is_enabled",
            [](Window& w) { return gtk_widget_is_sensitive(GTK_WIDGET(w.gtk_window())) != FALSE; }),
        window_row("title",
                   [](Window& window) -> Result<Reply> {
                       // A window without a title answers an empty string.
                       const char* title = gtk_window_get_title(window.gtk_window());
                       return text(json_string(title != nullptr ? title : ""));
                   }),
        window_row("current_monitor", &current_monitor),
        window_row("primary_monitor",
                   [widget](Window& window) -> Result<Reply> {
                       // Answers the primary monitor of the window's display, or null if there is
                       // none.
                       return text(monitor_or_null(gdk_display_get_primary_monitor(
                           gtk_widget_get_display(widget(window)))));
                   }),
        on_bridge("monitor_from_point", &monitor_from_point),
        window_row("available_monitors", &available_monitors),
        window_row("cursor_position", &cursor_position),
        deferred("theme", &theme),
        flag_row("is_always_on_top", [](Window& w) { return w.record().always_on_top; }),
        window_row("internal_toggle_maximize", &internal_toggle_maximize),
    });
}

Plugin make_window_command_set() {
    // Registers the set as "window" with the drag-region page script attached.
    return table_command_set("window", make_window_commands(), {},
                             PageScript{std::string(bridge::drag_region_page_script()), true});
}

}  // namespace pelorin::commands
