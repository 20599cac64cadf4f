/*
 * Builds, changes and tears down tray icons. add_tray_icon checks the menu first, then picks the
 * identifier, creates the folder, writes the first icon, loads the indicator library, creates an
 * indicator under an identifier no living tray uses, activates it and hands it the menu and title.
 * Only then does it enter the tray in the resource table and the TrayRegistry. The setters keep
 * their value on the tray and pass it on to the indicator once one exists. The destructor undoes
 * these steps in reverse: indicator, menu widget, icon file, then folder.
 */
#include "app/menu/tray_icon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "app/application.h"
#include "app/main_thread.h"
#include "base/check.h"
#include "desktop/indicator.h"

namespace pelorin {

namespace {

// A variable that is set but empty comes back as an empty string, which tray_base_folder treats
// like an unset one.
std::optional<std::string> read_process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

template <class T>
Result<T> tray_error(const Error& error) {
    return failf("tray icon error: {}", error.message);
}

// Indicator identifiers in use. The desktop exports an indicator under a bus path made
// from its identifier, so a second living indicator with the same identifier would
// never reach the panel.
std::set<std::string>& live_indicator_ids() {
    static std::set<std::string> ids;
    return ids;
}

}  // namespace

TrayIcon::~TrayIcon() {
    if (m_indicator != nullptr) {
        // Passive first: the indicator leaves the panel even if something else still
        // holds the object.
        m_library->set_active(m_indicator, false);
        g_object_unref(m_indicator);
        // Frees the identifier so a later tray may be created under it.
        live_indicator_ids().erase(m_indicator_id);
    }
    if (m_menu_view) {
        gtk_widget_destroy(m_menu_view.get());
    }
    // The icon file goes first because rmdir removes only an empty folder.
    remove_icon_file();
    if (!m_folder.path.empty()) {
        rmdir(m_folder.path.c_str());
    }
}

void TrayIcon::remove_icon_file() {
    if (m_icon_file.empty()) {
        return;
    }
    // Files in the tray folder are removed relative to its held descriptor; files in a temp folder
    // are removed by path.
    if (m_icon_file.parent_path() == m_folder.path && m_folder.handle.fd() >= 0) {
        unlinkat(m_folder.handle.fd(), m_icon_file.filename().c_str(), 0);
    } else {
        unlink(m_icon_file.c_str());
    }
    m_icon_file.clear();
}

Status TrayIcon::set_icon(std::optional<RgbaImage> icon) {
    PELORIN_CHECK(is_main_thread(), "trays change on the main thread");
    if (!icon) {
        if (m_indicator != nullptr) {
            m_library->set_icon(m_indicator, "");
        }
        remove_icon_file();
        return {};
    }
    // The version makes each write a new path, e.g. "trayicon-<id>-0.png" then
    // "trayicon-<id>-1.png", so the indicator sees a changed file name.
    std::string name = tray_icon_file_name(m_id, m_next_version);
    std::filesystem::path file;
    if (m_temp_dir) {
        std::error_code ignored;
        // Errors are ignored here; write_png_file reports the failure if the folder is still
        // missing.
        std::filesystem::create_directories(*m_temp_dir, ignored);
        file = *m_temp_dir / name;
        if (auto written = write_png_file(file, *icon); !written) {
            return tray_error<void>(written.error());
        }
    } else {
        file = m_folder.path / name;
        if (auto written = write_png_at(m_folder.handle, name, *icon, file); !written) {
            return tray_error<void>(written.error());
        }
    }
    // The version and m_icon_file change only after a successful write, so a failed write leaves
    // the tray as it was.
    ++m_next_version;
    std::filesystem::path previous = std::exchange(m_icon_file, file);
    if (m_indicator != nullptr) {
        m_library->set_icon(m_indicator, m_icon_file.string());
    }
    // The old file is removed only after the indicator points at the new one.
    if (!previous.empty() && previous != m_icon_file) {
        if (previous.parent_path() == m_folder.path && m_folder.handle.fd() >= 0) {
            unlinkat(m_folder.handle.fd(), previous.filename().c_str(), 0);
        } else {
            unlink(previous.c_str());
        }
    }
    return {};
}

Status TrayIcon::set_menu(std::shared_ptr<MenuObject> menu) {
    PELORIN_CHECK(is_main_thread(), "trays change on the main thread");
    // The indicator always takes a menu; without one it shows an empty menu.
    GObjectPtr<GtkWidget> view = menu ? PELORIN_TRY(menu->make_shell_view(false, kMaxTrayMenuDepth))
                                      : retain(gtk_menu_new());
    // The view was built before any state changed, so a make_shell_view failure returns with the
    // old menu still in place.
    m_menu = std::move(menu);
    if (m_indicator != nullptr) {
        m_library->set_menu(m_indicator, view.get());
    }
    // The old view is destroyed only after the indicator holds the new one.
    if (m_menu_view) {
        gtk_widget_destroy(m_menu_view.get());
    }
    m_menu_view = std::move(view);
    return {};
}

void TrayIcon::set_title(std::optional<std::string> title) {
    m_title = std::move(title);
    if (m_indicator != nullptr) {
        // An absent title is shown as an empty label.
        m_library->set_label(m_indicator, m_title.value_or(""));
    }
}

void TrayIcon::set_visible(bool visible) {
    m_visible = visible;
    if (m_indicator != nullptr) {
        m_library->set_active(m_indicator, visible);
    }
}

void TrayRegistry::add(std::string id, ResourceId rid) {
    std::lock_guard lock(m_mutex);
    m_pairs.emplace_back(std::move(id), rid);
}

std::optional<ResourceId> TrayRegistry::find(std::string_view id) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [tray_id, rid] : m_pairs) {
        if (tray_id == id) {
            return rid;
        }
    }
    return std::nullopt;
}

std::optional<ResourceId> TrayRegistry::take(std::string_view id) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_pairs.size(); ++i) {
        if (m_pairs[i].first == id) {
            ResourceId rid = m_pairs[i].second;
            // Swap-remove: the last pair takes the gap.
            m_pairs[i] = std::move(m_pairs.back());
            m_pairs.pop_back();
            return rid;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, ResourceId>> TrayRegistry::pairs() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so callers iterate it without holding the mutex.
    return m_pairs;
}

std::shared_ptr<TrayRegistry> tray_registry(Application& app) {
    return app.state_or_make<TrayRegistry>([] { return std::make_shared<TrayRegistry>(); });
}

Result<std::pair<ResourceId, std::shared_ptr<TrayIcon>>> add_tray_icon(Application& app,
                                                                       TrayIconOptions options) {
    using Built = std::pair<ResourceId, std::shared_ptr<TrayIcon>>;
    PELORIN_CHECK(is_main_thread(), "trays are built on the main thread");
    if (options.menu) {
        // Checked before anything is built, so a menu too large to show fails with no folder or
        // indicator made.
        PELORIN_TRY_STATUS(options.menu->check_showable());
    }
    // The constructor is private; this function reaches it as a friend.
    std::shared_ptr<TrayIcon> tray(new TrayIcon());
    // One number is drawn for every tray, also when the page names it.
    tray->m_id = next_tray_id();
    if (options.id) {
        tray->m_id = std::move(*options.id);
    }
    tray->m_tooltip = std::move(options.tooltip);
    tray->m_temp_dir = std::move(options.temp_dir);

    auto folder = create_tray_folder(read_process_env);
    if (!folder) {
        return tray_error<Built>(folder.error());
    }
    tray->m_folder = std::move(*folder);
    // Written before the indicator exists: set_icon skips the indicator call while it is null, and
    // m_icon_file gives create its path.
    if (options.icon) {
        if (auto written = tray->set_icon(std::move(options.icon)); !written) {
            return std::unexpected(written.error());
        }
    }

    auto library = IndicatorLibrary::load();
    if (!library) {
        return tray_error<Built>(library.error());
    }
    tray->m_library = *library;
    std::string indicator_id = fmt::format("{} tray app {}", kTrayFilePrefix, tray->m_id);
    // For example, a second tray with page id "main" gets "trayicon tray app main 12", where 12 is
    // a fresh counter number.
    if (live_indicator_ids().contains(indicator_id)) {
        indicator_id += fmt::format(" {}", next_tray_number());
    }
    tray->m_indicator = tray->m_library->create(indicator_id, tray->m_icon_file.string());
    if (tray->m_indicator == nullptr) {
        // The early returns drop the only shared_ptr, and the destructor then removes the icon
        // file and the folder.
        return failf("tray icon error: failed to create the indicator {}", tray->m_id);
    }
    tray->m_indicator_id = indicator_id;
    live_indicator_ids().insert(indicator_id);
    // The tray's folder becomes the indicator's icon theme path.
    tray->m_library->set_icon_theme_path(tray->m_indicator, tray->m_folder.path.string());
    tray->m_library->set_active(tray->m_indicator, true);
    // Cannot fail: the menu was found showable above.
    PELORIN_TRY_STATUS(tray->set_menu(std::move(options.menu)));
    if (options.title) {
        tray->set_title(std::move(options.title));
    }

    // Entered last, so no failure above leaves a table or registry entry behind.
    ResourceId rid = app.resources().add(tray);
    tray_registry(app)->add(tray->m_id, rid);
    return Built{rid, tray};
}

}  // namespace pelorin
