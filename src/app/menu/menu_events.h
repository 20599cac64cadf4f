// Where menu activations go. Two independent routes, both application-wide:
//  - the global menu listeners, called in the order added with the activated item's
//    id, whatever menu the item sits in (the program's tray handler is one of them);
//  - the menu handler registry: one handler per menu id (a page's channel), the last
//    one stored under an id winning.
// Any thread may add listeners and handlers; activations come on the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelorin {

class Application;
class ApplicationHandle;

class MenuEvents {
public:
    using Listener = std::function<void(const ApplicationHandle& app, const std::string& id)>;
    using Handler = std::function<void(const std::string& id)>;

    explicit MenuEvents(std::weak_ptr<Application> app) : m_app(std::move(app)) {}

    void add_listener(Listener listener);
    // Stores the handler of an id for the object `owner`, replacing an earlier one.
    void set_handler(const std::string& id, Handler handler, const void* owner);
    // Drops the handler of the id when `owner` is still the one that stored it (an item
    // released for good takes its handler with it, not a later item's).
    void drop_handler(const std::string& id, const void* owner);
    bool has_handler(const std::string& id) const;

    // An item with this id was activated.
    void activate(const std::string& id);

    std::shared_ptr<Application> app() const { return m_app.lock(); }

private:
    struct Stored {
        Handler handler;
        const void* owner = nullptr;
    };

    std::weak_ptr<Application> m_app;
    mutable std::mutex m_listeners_mutex;
    std::vector<Listener> m_listeners;
    mutable std::mutex m_handlers_mutex;
    std::map<std::string, Stored> m_handlers;
};

// The application's router, made on first use. Any thread.
std::shared_ptr<MenuEvents> menu_events(Application& app);

}  // namespace pelorin
