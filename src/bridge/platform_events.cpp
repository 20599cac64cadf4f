#include "bridge/platform_events.h"

#include <gtk/gtk.h>

#include <memory>

#include "app/main_thread.h"
#include "base/glib_ptr.h"
#include "base/report.h"
#include "base/signal.h"
#include "bridge/bridge_state.h"
#include "protocol/json_text.h"

namespace pelorin::bridge {
namespace {

// Reaches listeners that hear the window with this label; the payload is turned into JSON text
// first.
void emit_to_window(const std::weak_ptr<Application>& weak, const std::string& label,
                    std::string_view event, const nlohmann::json& payload) {
    if (auto app = weak.lock(); app && app->event_bus()) {
        report_dropped(
            app->event_bus()->emit_to(EventTarget::window(label), event, to_json_text(payload)),
            "sending a window event to the page");
    }
}

// Unlike emit_to_window, targets listeners of the web view with this label.
void emit_to_webview(const std::weak_ptr<Application>& weak, const std::string& label,
                     std::string_view event, const nlohmann::json& payload) {
    if (auto app = weak.lock(); app && app->event_bus()) {
        report_dropped(app->event_bus()->emit_to(EventTarget{EventTarget::Kind::Webview, label},
                                                 event, to_json_text(payload)),
                       "sending a web view event to the page");
    }
}

// Reads both properties in one call; the returned name is owned here and freed through GCharPtr,
// and a missing name counts as empty text.
std::string current_theme(GtkSettings* settings) {
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    GCharPtr owned(name);
    return std::string(theme_of(prefer_dark != FALSE, owned ? owned.get() : ""));
}

// One watcher of the desktop theme for the whole application.
struct ThemeWatch {
    std::weak_ptr<Application> app;
    // The last theme sent, starting with the theme at watch time, so a notification that leaves
    // the computed theme unchanged sends nothing.
    std::string last;
};

// Connects at most once per application, guarded by theme_watched in the shared bridge state, so
// later windows add no handlers; without default settings nothing is watched and the flag stays
// unset.
void watch_theme(Application& app) {
    auto state = bridge_state(app);
    GtkSettings* settings = gtk_settings_get_default();
    if (state->theme_watched || settings == nullptr) {
        return;
    }
    state->theme_watched = true;
    auto watch =
        std::make_shared<ThemeWatch>(ThemeWatch{app.weak_from_this(), current_theme(settings)});
    // Both notifications share this handler. Example: a name change from Foo to Foo-dark gives
    // dark and is sent; a later prefer-dark change while the name still ends in -dark still gives
    // dark, so nothing is sent.
    auto changed = [watch](GtkSettings* s, GParamSpec*) {
        std::string theme = current_theme(s);
        if (theme == watch->last) {
            return;
        }
        watch->last = theme;
        auto application = watch->app.lock();
        if (!application) {
            return;
        }
        // Every open window gets the event, addressed by its own label, with the theme as a JSON
        // string.
        for (const auto& window : application->windows()) {
            emit_to_window(watch->app, window->label(), "shell://theme-changed", theme);
        }
    };
    connect<void(GtkSettings*, GParamSpec*)>(settings, "notify::gtk-application-prefer-dark-theme",
                                             changed);
    connect<void(GtkSettings*, GParamSpec*)>(settings, "notify::gtk-theme-name", changed);
}

// The state of one drag over a web view.
struct DragState {
    std::weak_ptr<Application> app;
    std::string label;
    // True from the first data arrival until a drop or a real leave; it gates motion and drop
    // events.
    bool entered = false;
    // Set by a drop so that the deferred leave check following it stays silent; cleared again on
    // the next enter.
    bool dropped = false;
    // Local paths of the dragged URIs, kept from enter so the drop payload can carry them.
    std::vector<std::string> paths;
    // Last position in device pixels, that is, widget coordinates times the scale factor.
    int x = 0, y = 0;
};

void watch_drags(Application& app, Window& window) {
    auto drag = std::make_shared<DragState>();
    drag->app = app.weak_from_this();
    drag->label = window.webview_label();
    GtkWidget* widget = GTK_WIDGET(window.webview());
    // The scale is read at each event, so a scale change during a drag is picked up.
    auto scale = [widget] { return gtk_widget_get_scale_factor(widget); };

    // The web view asks for the dragged data itself; its arrival tells which files come.
    connect<void(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint)>(
        widget, "drag-data-received",
        [drag, scale](GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint,
                      guint) {
            // Data that arrives again while a drag is entered is ignored, so drag-enter is sent
            // once per drag; a selection with no URI list sends nothing.
            GStrvPtr uris(gtk_selection_data_get_uris(data));
            if (!uris || drag->entered) {
                return;
            }
            std::vector<std::string> list;
            for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
                list.emplace_back(*uri);
            }
            // URIs that are not local file names are dropped here, so the list may be shorter than
            // the URIs, even empty.
            drag->paths = paths_of_uri_list(list);
            drag->entered = true;
            drag->dropped = false;
            // Example: x = 100 at scale 2 is stored as 200.
            drag->x = x * scale();
            drag->y = y * scale();
            emit_to_webview(drag->app, drag->label, "shell://drag-enter",
                            drag_payload(&drag->paths, drag->x, drag->y));
        });
    connect<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
        widget, "drag-motion",
        [drag, scale](GtkWidget*, GdkDragContext*, gint x, gint y, guint) -> gboolean {
            // Motion before any data has arrived sends nothing; returning FALSE lets the web
            // view's own handling of the signal run.
            if (drag->entered) {
                drag->x = x * scale();
                drag->y = y * scale();
                emit_to_webview(drag->app, drag->label, "shell://drag-over",
                                drag_payload(nullptr, drag->x, drag->y));
            }
            return FALSE;
        });
    connect<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
        widget, "drag-drop",
        [drag, scale](GtkWidget*, GdkDragContext*, gint x, gint y, guint) -> gboolean {
            // Sets dropped before the posted leave check runs, so that check stays silent; the
            // payload carries the paths from enter with the drop position.
            if (drag->entered) {
                drag->dropped = true;
                drag->entered = false;
                emit_to_webview(drag->app, drag->label, "shell://drag-drop",
                                drag_payload(&drag->paths, x * scale(), y * scale()));
            }
            return FALSE;
        });
    connect<void(GtkWidget*, GdkDragContext*, guint)>(
        widget, "drag-leave", [drag](GtkWidget*, GdkDragContext*, guint) {
            // GTK reports a leave just before a drop as well; only a leave that no drop
            // follows in the same turn of the loop is one.
            post_to_main([drag] {
                // By the time this task runs, a drop that came in between has already cleared
                // entered and set dropped; a leave with no drop resets entered, so the next data
                // arrival starts a new drag.
                if (drag->entered && !drag->dropped) {
                    drag->entered = false;
                    emit_to_webview(drag->app, drag->label, "shell://drag-leave", nullptr);
                }
            });
        });
}

}  // namespace

nlohmann::json size_payload(int width, int height) {
    return {{"width", width}, {"height", height}};
}

nlohmann::json position_payload(int x, int y) { return {{"x", x}, {"y", y}}; }

// Example: scale 2 at 800 by 600 gives scaleFactor 2 with size width 800 and height 600.
nlohmann::json scale_change_payload(double scale_factor, int width, int height) {
    return {{"scaleFactor", scale_factor}, {"size", size_payload(width, height)}};
}

std::vector<std::string> paths_of_uri_list(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        // Fails on URIs that are not local file URIs; those are skipped instead of ending the
        // loop.
        GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
        if (path) {
            paths.emplace_back(path.get());
        }
    }
    return paths;
}

// A null paths pointer leaves out the paths key, as drag-over does; position is always present.
nlohmann::json drag_payload(const std::vector<std::string>* paths, int x, int y) {
    nlohmann::json payload = nlohmann::json::object();
    if (paths != nullptr) {
        payload["paths"] = *paths;
    }
    payload["position"] = position_payload(x, y);
    return payload;
}

std::string_view theme_of(bool prefer_dark, std::string_view theme_name) {
    // Example: prefer_dark false with a name ending in -dark gives dark, while a name with neither
    // ending gives light.
    if (prefer_dark || theme_name.ends_with("-dark") || theme_name.ends_with(":dark")) {
        return "dark";
    }
    return "light";
}

void watch_platform_events(Application& app, Window& window) {
    std::weak_ptr<Application> weak = app.weak_from_this();
    const std::string label = window.label();
    // Both announcements are sent only when there is an event bus, and they go to every listener
    // of the name rather than to this window alone.
    if (EventBus* bus = app.event_bus()) {
        nlohmann::json payload = {{"label", label}};
        report_dropped(bus->emit("shell://window-created", to_json_text(payload)),
                       "announcing a new window");
        report_dropped(bus->emit("shell://webview-created", to_json_text(payload)),
                       "announcing a new web view");
    }
    // The handler keeps the label by value and the application weakly, so it holds no reference to
    // the window itself.
    window.add_event_handler([weak, label](const WindowEvent& event) {
        switch (event.kind) {
            case WindowEvent::Kind::Resized:
                // For Resized, event.x and event.y carry the width and height.
                emit_to_window(weak, label, "shell://resize", size_payload(event.x, event.y));
                break;
            case WindowEvent::Kind::Moved:
                emit_to_window(weak, label, "shell://move", position_payload(event.x, event.y));
                break;
            case WindowEvent::Kind::CloseRequested:
                // nullptr becomes the JSON null payload.
                emit_to_window(weak, label, "shell://close-requested", nullptr);
                break;
            case WindowEvent::Kind::Destroyed:
                emit_to_window(weak, label, "shell://destroyed", nullptr);
                break;
            case WindowEvent::Kind::Focused:
                emit_to_window(weak, label, "shell://focus", nullptr);
                break;
            case WindowEvent::Kind::Blurred:
                emit_to_window(weak, label, "shell://blur", nullptr);
                break;
            case WindowEvent::Kind::ScaleFactorChanged:
                emit_to_window(weak, label, "shell://scale-change",
                               scale_change_payload(event.scale_factor, event.x, event.y));
                break;
        }
    });
    // After the first call for an application, watch_theme returns at once; drag watching is set
    // up again for each web view.
    watch_theme(app);
    watch_drags(app, window);
}

}  // namespace pelorin::bridge
