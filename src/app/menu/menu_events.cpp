/*
 * Routes an activated item id first to every global listener, then to the one handler stored under
 * that id. Listeners and handlers sit behind separate mutexes; activate copies what it needs under
 * each lock and makes every call with no lock held. Each handler keeps an owner pointer, so
 * drop_handler removes only the entry that owner stored. menu_events makes the router once per
 * application through its state.
 */
#include "app/menu/menu_events.h"

#include "app/application.h"

namespace pelorin {

void MenuEvents::add_listener(Listener listener) {
    std::lock_guard lock(m_listeners_mutex);
    m_listeners.push_back(std::move(listener));
}

void MenuEvents::set_handler(const std::string& id, Handler handler, const void* owner) {
    std::lock_guard lock(m_handlers_mutex);
    // Assignment replaces any earlier handler and owner for the id, so the last one stored wins.
    m_handlers[id] = Stored{std::move(handler), owner};
}

void MenuEvents::drop_handler(const std::string& id, const void* owner) {
    Handler dropped;  // released outside the lock: a page channel says goodbye then
    {
        std::lock_guard lock(m_handlers_mutex);
        auto found = m_handlers.find(id);
        // Another owner means a later item stored its own handler under this id; that one stays.
        if (found == m_handlers.end() || found->second.owner != owner) {
            return;
        }
        dropped = std::move(found->second.handler);
        m_handlers.erase(found);
    }
}

bool MenuEvents::has_handler(const std::string& id) const {
    std::lock_guard lock(m_handlers_mutex);
    return m_handlers.contains(id);
}

void MenuEvents::activate(const std::string& id) {
    // Once the application is gone, no listener or handler runs.
    auto app = m_app.lock();
    if (!app) {
        return;
    }
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_listeners_mutex);
        // A copy, so a listener that adds listeners does not change this loop; the new one first
        // runs on the next activation.
        listeners = m_listeners;
    }
    Handler handler;
    {
        std::lock_guard lock(m_handlers_mutex);
        if (auto found = m_handlers.find(id); found != m_handlers.end()) {
            handler = found->second.handler;
        }
    }
    // Called outside the locks: a listener may end the program or add listeners.
    ApplicationHandle handle(app);
    for (const Listener& listener : listeners) {
        listener(handle, id);
    }
    // The handler runs after all listeners; an id with no handler reaches the listeners only.
    if (handler) {
        handler(id);
    }
}

std::shared_ptr<MenuEvents> menu_events(Application& app) {
    return app.state_or_make<MenuEvents>(
        [&app] { return std::make_shared<MenuEvents>(app.weak_from_this()); });
}

}  // namespace pelorin
