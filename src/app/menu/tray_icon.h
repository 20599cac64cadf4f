// Tray icons: a status-notifier indicator each, with a menu of the shared menu model
// and its picture as a PNG file in a private folder. Every tray (the program's own
// included) stands in the application's resource table and in the tray registry, so
// that pages find, change and remove any of them alike. Main thread only, except the
// registry, which any thread may read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/menu/menu.h"
#include "app/menu/tray_files.h"
#include "app/resource_table.h"
#include "base/result.h"
#include "config/icon/rgba_image.h"

namespace pelorin {

class Application;
class IndicatorLibrary;

struct TrayIconOptions {
    std::optional<std::string> id;  // absent: the drawn "<pid>-<n>"
    std::shared_ptr<MenuObject> menu;
    std::optional<RgbaImage> icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::optional<std::filesystem::path> temp_dir;
};

class TrayIcon : public Resource {
public:
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    const std::string& id() const { return m_id; }
    const std::filesystem::path& folder() const { return m_folder.path; }
    // The current icon file; empty while the tray shows no picture.
    const std::filesystem::path& icon_file() const { return m_icon_file; }
    const std::optional<std::string>& tooltip() const { return m_tooltip; }
    const std::optional<std::string>& title() const { return m_title; }
    const std::shared_ptr<MenuObject>& menu() const { return m_menu; }
    bool visible() const { return m_visible; }

    // Writes the picture as the next icon file and points the indicator at it; null
    // takes the picture away. A failure leaves the tray as it was.
    [[nodiscard]] Status set_icon(std::optional<RgbaImage> icon);
    // A menu too large to show (MenuObject::check_showable) fails and leaves the tray
    // as it was. Submenus deeper than kMaxTrayMenuDepth open nothing in the tray.
    [[nodiscard]] Status set_menu(std::shared_ptr<MenuObject> menu);
    void set_title(std::optional<std::string> title);
    void set_tooltip(std::optional<std::string> tooltip) { m_tooltip = std::move(tooltip); }
    void set_visible(bool visible);
    // Icon files written from now on go there (null: the tray's own folder).
    void set_temp_dir(std::optional<std::filesystem::path> folder) {
        m_temp_dir = std::move(folder);
    }

private:
    friend Result<std::pair<ResourceId, std::shared_ptr<TrayIcon>>> add_tray_icon(
        Application& app, TrayIconOptions options);
    TrayIcon() = default;
    void remove_icon_file();

    const IndicatorLibrary* m_library = nullptr;
    void* m_indicator = nullptr;
    std::string m_id;
    std::string m_indicator_id;
    TrayFolder m_folder;
    std::optional<std::filesystem::path> m_temp_dir;
    std::filesystem::path m_icon_file;
    std::uint64_t m_next_version = 0;
    std::optional<std::string> m_tooltip;
    std::optional<std::string> m_title;
    std::shared_ptr<MenuObject> m_menu;
    GObjectPtr<GtkWidget> m_menu_view;
    bool m_visible = true;
};

// The application's (identifier, rid) pairs, one per tray, in the order built; a
// removal moves the last pair into the gap.
class TrayRegistry {
public:
    void add(std::string id, ResourceId rid);
    std::optional<ResourceId> find(std::string_view id) const;
    // Takes the first pair with the identifier out and answers its rid.
    std::optional<ResourceId> take(std::string_view id);
    std::vector<std::pair<std::string, ResourceId>> pairs() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, ResourceId>> m_pairs;
};

std::shared_ptr<TrayRegistry> tray_registry(Application& app);

// Builds a tray on the main thread: identifier, folder, icon file, indicator with its
// menu and label; then enters it in the application's resource table and the tray
// registry. Errors read "tray icon error: " and the reason.
[[nodiscard]] Result<std::pair<ResourceId, std::shared_ptr<TrayIcon>>> add_tray_icon(
    Application& app, TrayIconOptions options);

}  // namespace pelorin
