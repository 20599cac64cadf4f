#include "shell/tray.h"

#include <cstdio>

#include "app/main_thread.h"
#include "app/menu/menu_events.h"
#include "base/check.h"
#include "desktop/indicator.h"
#include "shell/main_window.h"

namespace pelorin {

namespace {

void add_menu_listener(Application& app, MenuEventHandler handler) {
    if (!handler) {
        return;
    }
    menu_events(app)->add_listener(
        [handler = std::move(handler)](const ApplicationHandle& handle, const std::string& id) {
            handler(handle, TrayMenuClick{id});
        });
}

}  // namespace

void set_tray_tooltip(TraySettings& settings) { settings.tooltip = "Pelorin"; }

Result<std::shared_ptr<TrayIcon>> build_tray_icon(TraySettings settings, Application& app) {
    PELORIN_CHECK(is_main_thread(), "trays are built on the main thread");
    TrayIconOptions options;
    options.icon = std::move(settings.icon);
    options.tooltip = std::move(settings.tooltip);
    options.menu = std::move(settings.menu);
    options.title = std::move(settings.title);
    auto built = add_tray_icon(app, std::move(options));
    if (!built) {
        return std::unexpected(built.error());
    }
    add_menu_listener(app, std::move(settings.menu_handler));
    return built->second;
}

void exit_app(const ApplicationHandle& app, int status) { app->exit(status); }

void handle_tray_menu_event(const ApplicationHandle& app, const TrayMenuClick& click) {
    if (click.id == kTrayOpenId) {
        show_main_window(app);
    } else if (click.id == kTrayQuitId) {
        exit_app(app, 0);
    }
}

Result<bool> setup_tray(Application& app) {
    // Without the indicator library there can be no tray; the program goes on with
    // its window shown, as the tray would have been the only way back to it. One
    // line says why; the loader's own reasons follow it in the message and are left out.
    if (auto library = IndicatorLibrary::load(); !library) {
        const std::string& reason = library.error().message;
        std::fprintf(stderr, "no tray icon: %s\n", reason.substr(0, reason.find('\n')).c_str());
        // The handler listens to every menu of the application, not only the tray's: the
        // page's own items "open" and "quit" still act without a tray.
        add_menu_listener(app, &handle_tray_menu_event);
        show_main_window(app.handle());
        return false;
    }
    TrayLabels labels = tray_labels(is_dutch_locale());

    auto events = menu_events(app);
    auto menu = MenuObject::create(MenuKind::Menu, {}, events);
    for (auto [id, label] :
         {std::pair{kTrayOpenId, &labels.open}, std::pair{kTrayQuitId, &labels.quit}}) {
        MenuObjectOptions item;
        item.id = std::string(id);
        item.text = *label;
        if (auto appended =
                menu->append(MenuObject::create(MenuKind::MenuItem, std::move(item), events));
            !appended) {
            return std::unexpected(appended.error());
        }
    }

    PELORIN_CHECK(app.context().default_window_icon.has_value(), "an icon");
    TraySettings settings;
    settings.icon = *app.context().default_window_icon;
    set_tray_tooltip(settings);
    settings.menu = std::move(menu);
    settings.menu_handler = &handle_tray_menu_event;

    // The application keeps the tray; the handle is not needed here.
    auto tray = build_tray_icon(std::move(settings), app);
    if (!tray) {
        return std::unexpected(tray.error());
    }
    return true;
}

}  // namespace pelorin
