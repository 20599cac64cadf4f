// The tray icon: an application indicator with a menu, its picture in a private PNG
// file. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/result.h"
#include "config/icon/rgba_image.h"
#include "desktop/indicator.h"
#include "shell/tray_labels.h"
#include "shell/tray_menu.h"

namespace pelorin {

struct TraySettings {
    std::optional<RgbaImage> icon;
    std::optional<std::string> tooltip;
    std::shared_ptr<Menu> menu;
    MenuEventHandler menu_handler;
    std::optional<std::string> title;
};

// Sets the tooltip "Pelorin". The indicator has no tooltip, so it is only carried.
void set_tray_tooltip(TraySettings& settings);

// Main thread only. Destroying it takes the indicator off the panel and removes its
// icon file.
class TrayIcon {
public:
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    const std::string& id() const { return m_id; }
    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& icon_file() const { return m_icon_file; }
    const std::optional<std::string>& tooltip() const { return m_tooltip; }

private:
    friend Result<std::shared_ptr<TrayIcon>> build_tray_icon(TraySettings settings,
                                                             Application& app);
    TrayIcon() = default;

    const IndicatorLibrary* m_library = nullptr;
    void* m_indicator = nullptr;
    std::string m_id;
    std::filesystem::path m_folder;
    std::filesystem::path m_icon_file;
    std::optional<std::string> m_tooltip;
    std::shared_ptr<Menu> m_menu;
};

// The trays the application keeps until it ends.
struct TrayRegistry {
    std::vector<std::shared_ptr<TrayIcon>> trays;
};

// Builds the indicator with its icon file and registers it with the application, which
// keeps it; dropping the returned handle leaves the icon in place. Main thread only.
[[nodiscard]] Result<std::shared_ptr<TrayIcon>> build_tray_icon(TraySettings settings,
                                                                Application& app);

// "open" shows the main window, "quit" ends the program with status 0; any other id
// does nothing.
void handle_tray_menu_event(const ApplicationHandle& app, const TrayMenuClick& click);

// Ends the application with the status through its event loop.
void exit_app(const ApplicationHandle& app, int status);

// The program's own tray: locale labels, the two-item menu and the icon.
[[nodiscard]] Status setup_tray(Application& app);

}  // namespace pelorin
