// Menus for the tray, made of GTK menu items. An activated item reports its id to the
// application's one menu-event handler, whichever menu it sits in. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/glib_ptr.h"
#include "base/result.h"

namespace pelorin {

// The id of the activated menu item.
struct TrayMenuClick {
    std::string id;
};

using MenuEventHandler = std::function<void(const ApplicationHandle&, const TrayMenuClick&)>;

// Kept with the application; any thread may read or replace the handler.
class MenuEvents {
public:
    void set_handler(MenuEventHandler handler);
    void dispatch(const ApplicationHandle& app, const TrayMenuClick& click) const;

private:
    mutable std::mutex m_mutex;
    MenuEventHandler m_handler;
};

// Main thread only.
class MenuItem {
public:
    [[nodiscard]] static Result<std::shared_ptr<MenuItem>> create(Application& app, std::string id,
                                                                  const std::string& label,
                                                                  bool enabled);
    const std::string& id() const { return m_id; }
    GtkWidget* widget() const { return m_widget.get(); }

private:
    MenuItem(std::string id, GObjectPtr<GtkWidget> widget)
        : m_id(std::move(id)), m_widget(std::move(widget)) {}

    std::string m_id;
    GObjectPtr<GtkWidget> m_widget;
};

// Main thread only.
class Menu {
public:
    [[nodiscard]] static Result<std::shared_ptr<Menu>> create();
    [[nodiscard]] Status append(std::shared_ptr<MenuItem> item);
    GtkWidget* widget() const { return m_widget.get(); }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return m_items; }

private:
    explicit Menu(GObjectPtr<GtkWidget> widget) : m_widget(std::move(widget)) {}

    GObjectPtr<GtkWidget> m_widget;
    std::vector<std::shared_ptr<MenuItem>> m_items;
};

// The application's menu-event router, made on first use.
std::shared_ptr<MenuEvents> menu_events(Application& app);

}  // namespace pelorin
