#include "app/menu/menu_bar.h"

#include <cmath>
#include <limits>
#include <utility>

#include "app/application.h"
#include "app/main_thread.h"
#include "app/window.h"
#include "base/check.h"
#include "base/report.h"
#include "base/signal.h"

namespace pelorin {

namespace {

int truncated(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    value = std::trunc(value);
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

// The context menu on screen, if any. The desktop shows one at a time: only the newest
// holds the pointer, so Escape and a click outside would reach that one alone and an
// earlier one would stay on screen, and alive, for good. Main thread only.
GtkWidget* g_open_context_menu = nullptr;

constexpr const char* kClosingKey = "pelorin-closing";

// Takes the open context menu off the screen, as a click outside does: its view and the
// menu it holds go on the next turn of the loop. One that was no longer active (so
// sends no "deactivate") goes now.
void close_open_context_menu() {
    GtkWidget* open = std::exchange(g_open_context_menu, nullptr);
    if (open == nullptr) {
        return;
    }
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(open));
    if (g_object_get_data(G_OBJECT(open), kClosingKey) == nullptr) {
        gtk_widget_destroy(open);
    }
}

}  // namespace

MenuBars::WindowMenu& MenuBars::entry(Window& window) {
    // Windows that went away leave the map here.
    std::erase_if(m_windows, [](const auto& pair) { return pair.second.window.expired(); });
    auto [found, added] = m_windows.try_emplace(&window);
    if (added) {
        found->second.window = window.weak_from_this();
        // The accelerators of the menu bar's items work while the window has the
        // keyboard, before the web view sees the key.
        std::weak_ptr<MenuBars> weak_bars = weak_from_this();
        std::weak_ptr<Window> weak_window = window.weak_from_this();
        connect<gboolean(GtkWidget*, GdkEvent*)>(
            window.gtk_window(), "key-press-event",
            [weak_bars, weak_window](GtkWidget*, GdkEvent* event) -> gboolean {
                auto bars = weak_bars.lock();
                auto shown = weak_window.lock();
                if (!bars || !shown || shown->menu_bar() == nullptr) {
                    return FALSE;
                }
                auto menu = bars->menu_of(*shown);
                if (!menu) {
                    return FALSE;
                }
                Accelerator pressed{gdk_keyval_to_lower(event->key.keyval),
                                    static_cast<std::uint32_t>(
                                        event->key.state & gtk_accelerator_get_default_mod_mask())};
                auto item = menu->find_by_accelerator(pressed);
                if (!item) {
                    return FALSE;
                }
                item->press(shown->menu_bar());
                return TRUE;
            });
    }
    return found->second;
}

std::shared_ptr<MenuObject> MenuBars::menu_of(Window& window) {
    WindowMenu& slot = entry(window);
    return slot.own ? slot.own : m_app_menu;
}

void MenuBars::show(Window& window, const std::shared_ptr<MenuObject>& menu) {
    if (!menu) {
        window.set_menu_bar(nullptr);
        return;
    }
    // Checked by the callers: a menu too large to show leaves the window without a bar.
    auto bar = menu->make_shell_view(true);
    window.set_menu_bar(bar ? bar->get() : nullptr);
}

Result<std::shared_ptr<MenuObject>> MenuBars::set_app_menu(Application& app,
                                                           std::shared_ptr<MenuObject> menu) {
    PELORIN_CHECK(is_main_thread(), "menu bars change on the main thread");
    if (menu) {
        PELORIN_TRY_STATUS(menu->check_showable());
    }
    std::shared_ptr<MenuObject> previous = std::exchange(m_app_menu, std::move(menu));
    for (auto& window : app.windows()) {
        if (window->gtk_window() == nullptr) {
            continue;
        }
        if (!entry(*window).own) {
            show(*window, m_app_menu);
        }
    }
    return previous;
}

Result<std::shared_ptr<MenuObject>> MenuBars::set_window_menu(Window& window,
                                                              std::shared_ptr<MenuObject> menu) {
    PELORIN_CHECK(is_main_thread(), "menu bars change on the main thread");
    if (menu) {
        PELORIN_TRY_STATUS(menu->check_showable());
    }
    WindowMenu& slot = entry(window);
    std::shared_ptr<MenuObject> previous = std::exchange(slot.own, std::move(menu));
    show(window, slot.own ? slot.own : m_app_menu);
    return previous;
}

void MenuBars::attach(Window& window) {
    if (m_app_menu && !entry(window).own) {
        show(window, m_app_menu);
    }
}

std::shared_ptr<MenuBars> menu_bars(Application& app) {
    PELORIN_CHECK(is_main_thread(), "menu bars live on the main thread");
    if (auto existing = app.state<MenuBars>()) {
        return existing;
    }
    auto made = std::make_shared<MenuBars>();
    app.manage(made);
    std::weak_ptr<MenuBars> weak = made;
    app.add_webview_hook([weak](Application&, Window& window) {
        if (auto bars = weak.lock()) {
            bars->attach(window);
        }
    });
    return made;
}

namespace {

// Whether the user can see the window: shown, mapped, neither minimized nor withdrawn.
// A menu over any other would take the desktop's pointer and keyboard from whatever
// the user is doing, out of a window they cannot see.
bool shown_to_user(GtkWidget* toplevel) {
    if (toplevel == nullptr || !gtk_widget_get_visible(toplevel) ||
        !gtk_widget_get_mapped(toplevel)) {
        return false;
    }
    GdkWindow* gdk = gtk_widget_get_window(toplevel);
    if (gdk == nullptr || !gdk_window_is_viewable(gdk)) {
        return false;
    }
    return (gdk_window_get_state(gdk) &
            (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
}

Status check_shown_to_user(Window& window) {
    if (!shown_to_user(GTK_WIDGET(window.gtk_window()))) {
        return fail(
            "menu error: The window is hidden or minimized; a context menu opens only over a "
            "window on screen");
    }
    return {};
}

// Closes the open context menu when the window under it is hidden or minimized: it
// would keep the pointer and keyboard over a window the user no longer sees. Once per
// window.
void close_context_menu_when_hidden(GtkWidget* toplevel) {
    constexpr const char* kWatchedKey = "pelorin-context-menu-watch";
    if (g_object_get_data(G_OBJECT(toplevel), kWatchedKey) != nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(toplevel), kWatchedKey, GINT_TO_POINTER(1));
    auto close_if_over = [](GtkWidget* widget) {
        if (g_open_context_menu != nullptr &&
            gtk_menu_get_attach_widget(GTK_MENU(g_open_context_menu)) == widget &&
            !shown_to_user(widget)) {
            close_open_context_menu();
        }
    };
    connect<void(GtkWidget*)>(toplevel, "unmap", close_if_over);
    connect<gboolean(GtkWidget*, GdkEvent*)>(toplevel, "window-state-event",
                                             [close_if_over](GtkWidget* widget, GdkEvent*) {
                                                 close_if_over(widget);
                                                 return FALSE;
                                             });
}

// Builds the view and opens it. Returns nothing: the page had its answer when the
// popup was asked for.
void open_context_menu_now(const std::shared_ptr<MenuObject>& menu, Window& window,
                           std::optional<MenuPoint> at) {
    GtkWidget* toplevel = GTK_WIDGET(window.gtk_window());
    // Hidden or minimized since it was asked for: it stays closed.
    if (!shown_to_user(toplevel)) {
        return;
    }
    GdkWindow* gdk = gtk_widget_get_window(toplevel);
    auto made = menu->make_shell_view(false);
    if (!made) {
        return;
    }
    GObjectPtr<GtkWidget> view = std::move(*made);
    close_context_menu_when_hidden(toplevel);
    GdkRectangle rect{0, 0, 1, 1};
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (at) {
        rect.x = truncated(at->x);
        rect.y = truncated(at->y);
    } else if (pointer != nullptr) {
        gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
    }
    // A page call is no input event of GTK's; the menu gets one of its own so that it
    // knows the device and the window to take the pointer from.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->button.time = gtk_get_current_event_time();
    trigger->button.x = rect.x;
    trigger->button.y = rect.y;
    trigger->button.button = 3;
    if (pointer != nullptr) {
        gdk_event_set_device(trigger, pointer);
    }
    gtk_menu_attach_to_widget(GTK_MENU(view.get()), toplevel, nullptr);
    // The menu object and its view stay until the menu closes; the view goes on the
    // next turn of the loop, after the chosen item has been activated.
    GtkWidget* raw = view.get();
    connect<void(GtkMenuShell*)>(raw, "deactivate", [menu = menu, raw](GtkMenuShell*) mutable {
        if (!menu) {
            return;  // closed once already
        }
        g_object_set_data(G_OBJECT(raw), kClosingKey, GINT_TO_POINTER(1));
        g_object_ref(raw);
        post_to_main([raw, held = std::move(menu)] {
            gtk_widget_destroy(raw);
            g_object_unref(raw);
        });
    });
    connect<void(GtkWidget*)>(raw, "destroy", [](GtkWidget* widget) {
        if (g_open_context_menu == widget) {
            g_open_context_menu = nullptr;
        }
    });
    // The one open before goes first, and gives the pointer back for this one.
    close_open_context_menu();
    gtk_menu_popup_at_rect(GTK_MENU(raw), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // GTK gives up on a menu that cannot take the pointer (another program holds it):
    // it shows nothing and never sends "deactivate", so the view and the menu it holds
    // go now.
    if (!gtk_widget_get_visible(gtk_widget_get_toplevel(raw))) {
        gtk_widget_destroy(raw);
    } else {
        g_open_context_menu = raw;
    }
}

// The context menu asked for and not yet shown: it opens on a turn of the main loop
// after the page calls that wait (they run one a turn at a higher priority), so that of
// a burst of popups only the last is built and shown. Main thread only.
struct PendingPopup {
    std::shared_ptr<MenuObject> menu;
    std::weak_ptr<Window> window;
    std::optional<MenuPoint> at;
};
guint g_pending_popup_source = 0;

constexpr int kPopupPriority = G_PRIORITY_DEFAULT_IDLE + 10;

}  // namespace

Status popup_menu(std::shared_ptr<MenuObject> menu, Window& window, std::optional<MenuPoint> at) {
    PELORIN_CHECK(is_main_thread(), "menus open on the main thread");
    PELORIN_TRY_STATUS(check_shown_to_user(window));
    PELORIN_TRY_STATUS(menu->check_showable());
    // A popup asked for earlier and not yet shown is replaced: never built.
    if (g_pending_popup_source != 0) {
        g_source_remove(std::exchange(g_pending_popup_source, 0));
    }
    auto* pending = new PendingPopup{std::move(menu), window.weak_from_this(), at};
    g_pending_popup_source = g_idle_add_full(
        kPopupPriority,
        [](gpointer data) noexcept -> gboolean {
            g_pending_popup_source = 0;
            auto* popup = static_cast<PendingPopup*>(data);
            if (auto shown = popup->window.lock()) {
                run_guarded("opening a context menu",
                            [&] { open_context_menu_now(popup->menu, *shown, popup->at); });
            }
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) noexcept { delete static_cast<PendingPopup*>(data); });
    return {};
}

}  // namespace pelorin
