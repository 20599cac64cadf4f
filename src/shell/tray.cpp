#include "shell/tray.h"

#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "app/main_thread.h"
#include "base/check.h"
#include "shell/main_window.h"
#include "shell/tray_files.h"

namespace pelorin {

namespace {

std::optional<std::string> read_process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

Result<std::shared_ptr<TrayIcon>> tray_error(const Error& error) {
    return failf("tray icon error: {}", error.message);
}

}  // namespace

void set_tray_tooltip(TraySettings& settings) { settings.tooltip = "Pelorin"; }

TrayIcon::~TrayIcon() {
    if (m_indicator != nullptr) {
        m_library->set_active(m_indicator, false);
        g_object_unref(m_indicator);
    }
    if (!m_icon_file.empty()) {
        unlink(m_icon_file.c_str());
    }
}

Result<std::shared_ptr<TrayIcon>> build_tray_icon(TraySettings settings, Application& app) {
    PELORIN_CHECK(is_main_thread(), "trays are built on the main thread");
    std::shared_ptr<TrayIcon> tray(new TrayIcon());
    tray->m_id = next_tray_id();
    tray->m_tooltip = std::move(settings.tooltip);
    tray->m_menu = std::move(settings.menu);

    auto folder = create_tray_folder(read_process_env);
    if (!folder) {
        return tray_error(folder.error());
    }
    tray->m_folder = *folder;
    std::filesystem::path icon_file = tray_icon_file(tray->m_folder, tray->m_id, 0);
    if (settings.icon) {
        if (auto written = write_png_file(icon_file, *settings.icon); !written) {
            return tray_error(written.error());
        }
        tray->m_icon_file = icon_file;
    }

    auto library = IndicatorLibrary::load();
    if (!library) {
        return tray_error(library.error());
    }
    tray->m_library = *library;
    tray->m_indicator = tray->m_library->create(
        fmt::format("{} tray app {}", kTrayFilePrefix, tray->m_id), tray->m_icon_file.string());
    if (tray->m_indicator == nullptr) {
        return failf("tray icon error: failed to create the indicator {}", tray->m_id);
    }
    tray->m_library->set_icon_theme_path(tray->m_indicator, tray->m_folder.string());
    tray->m_library->set_active(tray->m_indicator, true);
    if (tray->m_menu) {
        tray->m_library->set_menu(tray->m_indicator, tray->m_menu->widget());
    }
    if (settings.title) {
        tray->m_library->set_label(tray->m_indicator, *settings.title);
    }
    if (settings.menu_handler) {
        menu_events(app)->set_handler(std::move(settings.menu_handler));
    }

    auto registry = app.state<TrayRegistry>();
    if (!registry) {
        registry = std::make_shared<TrayRegistry>();
        app.manage(registry);
    }
    registry->trays.push_back(tray);
    return tray;
}

void exit_app(const ApplicationHandle& app, int status) { app->exit(status); }

void handle_tray_menu_event(const ApplicationHandle& app, const TrayMenuClick& click) {
    if (click.id == kTrayOpenId) {
        show_main_window(app);
    } else if (click.id == kTrayQuitId) {
        exit_app(app, 0);
    }
}

Status setup_tray(Application& app) {
    // Without the indicator library there can be no tray; the program goes on with
    // its window shown, as the tray would have been the only way back to it.
    if (!IndicatorLibrary::load()) {
        show_main_window(app.handle());
        return {};
    }
    TrayLabels labels = tray_labels(is_dutch_locale());

    auto open = MenuItem::create(app, std::string(kTrayOpenId), labels.open, true);
    if (!open) {
        return std::unexpected(open.error());
    }
    auto quit = MenuItem::create(app, std::string(kTrayQuitId), labels.quit, true);
    if (!quit) {
        return std::unexpected(quit.error());
    }
    auto menu = Menu::create();
    if (!menu) {
        return std::unexpected(menu.error());
    }
    for (auto* item : {&*open, &*quit}) {
        if (auto appended = (*menu)->append(*item); !appended) {
            return appended;
        }
    }

    PELORIN_CHECK(app.context().default_window_icon.has_value(), "an icon");
    TraySettings settings;
    settings.icon = *app.context().default_window_icon;
    set_tray_tooltip(settings);
    settings.menu = std::move(*menu);
    settings.menu_handler = &handle_tray_menu_event;

    // The application keeps the tray; the handle is not needed here.
    auto tray = build_tray_icon(std::move(settings), app);
    if (!tray) {
        return std::unexpected(tray.error());
    }
    return {};
}

}  // namespace pelorin
