// Menus shown by windows: the application menu (the menu bar of every window without a
// menu of its own), each window's own menu bar, and context menus. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "app/menu/menu.h"
#include "base/result.h"

namespace pelorin {

class Application;
class Window;

class MenuBars : public std::enable_shared_from_this<MenuBars> {
public:
    // Makes the menu the application menu; answers the earlier one (or null). Windows
    // that show the application menu (or no menu) show the new one. A menu too large
    // to show (MenuObject::check_showable) fails and changes nothing.
    [[nodiscard]] Result<std::shared_ptr<MenuObject>> set_app_menu(
        Application& app, std::shared_ptr<MenuObject> menu);
    // Makes the menu the window's own menu bar; answers the window's earlier own menu.
    // Fails as set_app_menu does.
    [[nodiscard]] Result<std::shared_ptr<MenuObject>> set_window_menu(
        Window& window, std::shared_ptr<MenuObject> menu);
    std::shared_ptr<MenuObject> app_menu() const { return m_app_menu; }
    // A new window shows the application menu.
    void attach(Window& window);
    // The menu the window's bar shows: its own, else the application menu.
    std::shared_ptr<MenuObject> menu_of(Window& window);

private:
    struct WindowMenu {
        std::weak_ptr<Window> window;
        std::shared_ptr<MenuObject> own;  // null: shows the application menu
    };
    void show(Window& window, const std::shared_ptr<MenuObject>& menu);
    WindowMenu& entry(Window& window);

    std::shared_ptr<MenuObject> m_app_menu;
    std::map<const Window*, WindowMenu> m_windows;
};

// The application's menu bars, made on first use (main thread).
std::shared_ptr<MenuBars> menu_bars(Application& app);

// A point in the window's own coordinates, in logical pixels.
struct MenuPoint {
    double x = 0;
    double y = 0;
};

// Opens the menu or submenu as a context menu of the window: at the point, or at the
// pointer's position. Only a window the user can see opens one: a hidden or minimized
// window fails with "menu error: The window is hidden or minimized; ...", and so does
// a menu too large to show (MenuObject::check_showable). The menu opens on a later turn
// of the main loop, after the page calls waiting then: a popup asked for after it
// replaces it before it is built. The context menu open before, of any window, closes
// and is let go first; one open closes when its window is hidden or minimized. The menu
// stays alive while it is open; a menu that GTK does not open (it cannot take the
// pointer) is let go at once. Main thread.
[[nodiscard]] Status popup_menu(std::shared_ptr<MenuObject> menu, Window& window,
                                std::optional<MenuPoint> at);

}  // namespace pelorin
