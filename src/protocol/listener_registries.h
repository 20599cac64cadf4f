// The two registries of event listeners: page listeners (served by scripts evaluated in
// the page) and in-process listeners (called directly). No GTK.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/event_bus.h"

namespace pelorin::bridge {

// Web-view label -> event name -> listeners. Thread-safe: one lock.
class PageListenerRegistry {
public:
    struct Delivery {
        std::string webview_label;
        std::vector<std::uint32_t> ids;
    };

    void add(std::string_view webview_label, std::string_view event, std::uint32_t id,
             EventTarget target);
    void remove(std::string_view webview_label, std::string_view event, std::uint32_t id);
    // Forgets every listener of the web view (its page, which held their handlers, is
    // gone).
    void remove_webview(std::string_view webview_label);
    // The number of listeners the web view has, over all events.
    std::size_t count(std::string_view webview_label) const;
    // Per web view with listeners of the event that hear `sent` (every listener when
    // nothing is given), their ids; web views without such listeners are left out.
    std::vector<Delivery> collect(std::string_view event,
                                  const std::optional<EventTarget>& sent) const;

private:
    struct Listener {
        std::uint32_t id;
        EventTarget target;
    };
    using ByEvent = std::map<std::string, std::vector<Listener>, std::less<>>;

    mutable std::mutex m_mutex;
    std::map<std::string, ByEvent, std::less<>> m_listeners;
};

// Event name -> event id -> {target, handler}. Handlers run on the emitting thread while
// the registry is being walked; a listen, unlisten or emit that arrives during a walk
// (from a handler, or from another thread) is queued and carried out, in order, when
// the walk ends, by the thread that walked. Thread-safe.
class InProcessListeners {
public:
    void listen(std::string_view event, std::uint32_t id, EventTarget target, EventHandler handler);
    void unlisten(std::string_view event, std::uint32_t id);
    // Every handler of the event that hears `sent` (every handler when nothing is given).
    void emit(std::string_view event, const std::optional<EventTarget>& sent,
              const std::string& payload_json);

private:
    struct Entry {
        EventTarget target;
        EventHandler handler;
    };
    struct Listen {
        std::string event;
        std::uint32_t id;
        EventTarget target;
        EventHandler handler;
    };
    struct Unlisten {
        std::string event;
        std::uint32_t id;
    };
    struct Emit {
        std::string event;
        std::optional<EventTarget> sent;
        std::string payload_json;
    };
    using Pending = std::variant<Listen, Unlisten, Emit>;

    // Walks once; the caller holds the walk (m_walking is true).
    void walk(const Emit& emit);
    void apply_locked(Pending& operation);

    std::mutex m_mutex;  // guards m_walking, m_pending, and m_handlers outside a walk
    bool m_walking = false;
    std::deque<Pending> m_pending;
    std::map<std::string, std::map<std::uint32_t, Entry>, std::less<>> m_handlers;
};

}  // namespace pelorin::bridge
