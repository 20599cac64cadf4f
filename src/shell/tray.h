// The program's own tray icon: the locale's two-item menu ("open", "quit") and the
// window icon, built on the application's tray model, so that it is a tray like any
// other for the page's tray commands. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/application.h"
#include "app/menu/menu.h"
#include "app/menu/tray_icon.h"
#include "base/result.h"
#include "config/icon/rgba_image.h"
#include "shell/tray_labels.h"

namespace pelorin {

// The id of the activated menu item.
struct TrayMenuClick {
    std::string id;
};

using MenuEventHandler = std::function<void(const ApplicationHandle&, const TrayMenuClick&)>;

struct TraySettings {
    std::optional<RgbaImage> icon;
    std::optional<std::string> tooltip;
    std::shared_ptr<MenuObject> menu;
    // Joins the application's global menu listeners: it hears every activated item of
    // any menu, not only the tray's.
    MenuEventHandler menu_handler;
    std::optional<std::string> title;
};

// Sets the tooltip "Pelorin". The indicator has no tooltip, so it is only carried.
void set_tray_tooltip(TraySettings& settings);

// Builds the indicator with its icon file; the application's resource table keeps it
// (a page may remove it); dropping the returned handle leaves the icon in place.
[[nodiscard]] Result<std::shared_ptr<TrayIcon>> build_tray_icon(TraySettings settings,
                                                                Application& app);

// "open" shows the main window, "quit" ends the program with status 0; any other id
// does nothing.
void handle_tray_menu_event(const ApplicationHandle& app, const TrayMenuClick& click);

// Ends the application with the status through its event loop.
void exit_app(const ApplicationHandle& app, int status);

// The program's own tray: locale labels, the two-item menu and the icon. True when the
// tray icon was made; false when the desktop has no indicator library, and the main
// window has then been shown, as nothing else could bring it back.
[[nodiscard]] Result<bool> setup_tray(Application& app);

}  // namespace pelorin
