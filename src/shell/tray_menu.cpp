/*
 * Turns GTK menu items into id reports for the application's single menu-event handler.
 * MenuItem::create connects each item's activate signal, and that signal looks up the
 * application's MenuEvents and dispatches to it. menu_events creates the router on first use. An
 * item activated while no router is kept does nothing. A Menu holds its items so their widgets
 * stay alive with it.
 */
#include "shell/tray_menu.h"

#include "app/main_thread.h"
#include "base/check.h"
#include "base/signal.h"

namespace pelorin {

void MenuEvents::set_handler(MenuEventHandler handler) {
    // The mutex lets any thread replace the handler while a dispatch is reading it.
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void MenuEvents::dispatch(const ApplicationHandle& app, const TrayMenuClick& click) const {
    MenuEventHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // The handler is copied under the lock, so a replacement during the call does not touch
        // the running copy.
        handler = m_handler;
    }
    // Called outside the lock: the handler may replace itself or end the program.
    if (handler) {
        handler(app, click);
    }
}

std::shared_ptr<MenuEvents> menu_events(Application& app) {
    // Menus are made on the main thread only, so two first uses cannot race.
    if (auto existing = app.state<MenuEvents>()) {
        return existing;
    }
    auto made = std::make_shared<MenuEvents>();
    app.manage(made);
    return made;
}

Result<std::shared_ptr<MenuItem>> MenuItem::create(Application& app, std::string id,
                                                   const std::string& label, bool enabled) {
    PELORIN_CHECK(is_main_thread(), "menu items are made on the main thread");
    GtkWidget* raw = gtk_menu_item_new_with_label(label.c_str());
    if (raw == nullptr) {
        return failf("menu error: failed to create the menu item {}", id);
    }
    // Sinks GTK's floating reference, so the pointer owns the widget and releases it when dropped.
    GObjectPtr<GtkWidget> widget(GTK_WIDGET(g_object_ref_sink(raw)));
    // A disabled item is shown but cannot be activated.
    gtk_widget_set_sensitive(widget.get(), enabled ? TRUE : FALSE);
    gtk_widget_show(widget.get());

    // The item must not keep the application alive.
    std::weak_ptr<Application> weak = app.weak_from_this();
    // The id is copied into the callback here, before it is moved into the MenuItem below.
    connect<void(GtkMenuItem*)>(widget.get(), "activate", [weak, id](GtkMenuItem*) {
        auto owner = weak.lock();
        if (!owner) {
            return;
        }
        ApplicationHandle handle(owner);
        // With no MenuEvents kept, the click is ignored.
        if (auto events = owner->state<MenuEvents>()) {
            events->dispatch(handle, TrayMenuClick{id});
        }
    });
    return std::shared_ptr<MenuItem>(new MenuItem(std::move(id), std::move(widget)));
}

Result<std::shared_ptr<Menu>> Menu::create() {
    PELORIN_CHECK(is_main_thread(), "menus are made on the main thread");
    GtkWidget* raw = gtk_menu_new();
    if (raw == nullptr) {
        return fail("menu error: failed to create the menu");
    }
    GObjectPtr<GtkWidget> widget(GTK_WIDGET(g_object_ref_sink(raw)));
    return std::shared_ptr<Menu>(new Menu(std::move(widget)));
}

Status Menu::append(std::shared_ptr<MenuItem> item) {
    PELORIN_CHECK(item != nullptr, "a menu item to append");
    gtk_menu_shell_append(GTK_MENU_SHELL(m_widget.get()), item->widget());
    // The menu keeps each item, and so its widget and its signal callback, alive as long as it
    // lives.
    m_items.push_back(std::move(item));
    return {};
}

}  // namespace pelorin
