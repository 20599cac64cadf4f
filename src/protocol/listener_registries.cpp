/*
 * Keeps two registries of event listeners, each behind its own mutex. PageListenerRegistry nests
 * web-view label, then event name, then a vector of id and target, and collect turns one emitted
 * event into per-web-view id lists. InProcessListeners keeps handlers by event and id and runs
 * them itself. emit claims the walk by setting m_walking, walks without the lock, then drains
 * m_pending in arrival order: listen and unlisten are applied under the lock, and queued emits are
 * walked with the lock released. A call that finds m_walking set only queues itself, so m_handlers
 * does not change while a walk iterates it.
 */
#include "protocol/listener_registries.h"

#include <algorithm>
#include <string>

#include "base/report.h"
#include "protocol/event_target_json.h"

namespace pelorin::bridge {

void PageListenerRegistry::add(std::string_view webview_label, std::string_view event,
                               std::uint32_t id, EventTarget target) {
    std::lock_guard lock(m_mutex);
    // Looked up by string_view through std::less<>; the label is copied into a std::string only
    // when the web view is new.
    auto webview = m_listeners.find(webview_label);
    if (webview == m_listeners.end()) {
        webview = m_listeners.emplace(std::string(webview_label), ByEvent{}).first;
    }
    auto listeners = webview->second.find(event);
    if (listeners == webview->second.end()) {
        listeners = webview->second.emplace(std::string(event), std::vector<Listener>{}).first;
    }
    // Ids are not checked for duplicates: adding the same id twice keeps two entries, and a later
    // remove of that id drops both.
    listeners->second.push_back(Listener{id, std::move(target)});
}

void PageListenerRegistry::remove(std::string_view webview_label, std::string_view event,
                                  std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    auto webview = m_listeners.find(webview_label);
    if (webview == m_listeners.end()) {
        return;
    }
    auto listeners = webview->second.find(event);
    if (listeners == webview->second.end()) {
        return;
    }
    std::erase_if(listeners->second, [id](const Listener& l) { return l.id == id; });
    // An event left with no listeners is erased so collect skips it; the web view's own map stays,
    // possibly empty, until remove_webview.
    if (listeners->second.empty()) {
        webview->second.erase(listeners);
    }
}

void PageListenerRegistry::remove_webview(std::string_view webview_label) {
    std::lock_guard lock(m_mutex);
    if (auto webview = m_listeners.find(webview_label); webview != m_listeners.end()) {
        m_listeners.erase(webview);
    }
}

std::size_t PageListenerRegistry::count(std::string_view webview_label) const {
    std::lock_guard lock(m_mutex);
    auto webview = m_listeners.find(webview_label);
    if (webview == m_listeners.end()) {
        return 0;
    }
    std::size_t total = 0;
    // Sums across events, e.g. 2 listeners of one event and 3 of another give 5.
    for (const auto& [event, listeners] : webview->second) {
        total += listeners.size();
    }
    return total;
}

std::vector<PageListenerRegistry::Delivery> PageListenerRegistry::collect(
    std::string_view event, const std::optional<EventTarget>& sent) const {
    std::vector<Delivery> deliveries;
    std::lock_guard lock(m_mutex);
    for (const auto& [label, by_event] : m_listeners) {
        auto listeners = by_event.find(event);
        if (listeners == by_event.end()) {
            continue;
        }
        // The label is copied into the result, so the deliveries stay valid after the lock is
        // released.
        Delivery delivery{label, {}};
        for (const Listener& listener : listeners->second) {
            if (!sent || target_matches(listener.target, *sent)) {
                delivery.ids.push_back(listener.id);
            }
        }
        // A web view whose listeners of this event all fail to match gets no entry at all.
        if (!delivery.ids.empty()) {
            deliveries.push_back(std::move(delivery));
        }
    }
    return deliveries;
}

void InProcessListeners::listen(std::string_view event, std::uint32_t id, EventTarget target,
                                EventHandler handler) {
    // The operation is built before locking, so its string copies happen outside the lock.
    Pending operation = Listen{std::string(event), id, std::move(target), std::move(handler)};
    std::lock_guard lock(m_mutex);
    // During a walk, m_handlers must not change under the loop in walk, so a listen from a handler
    // or from another thread waits in the queue.
    if (m_walking) {
        m_pending.push_back(std::move(operation));
        return;
    }
    apply_locked(operation);
}

void InProcessListeners::unlisten(std::string_view event, std::uint32_t id) {
    Pending operation = Unlisten{std::string(event), id};
    std::lock_guard lock(m_mutex);
    if (m_walking) {
        m_pending.push_back(std::move(operation));
        return;
    }
    apply_locked(operation);
}

void InProcessListeners::emit(std::string_view event, const std::optional<EventTarget>& sent,
                              const std::string& payload_json) {
    // The Emit owns copies of the event, target and payload, so a queued emit still has them after
    // this caller has returned.
    Emit first{std::string(event), sent, payload_json};
    {
        std::lock_guard lock(m_mutex);
        // A nested emit from a handler does not recurse into walk; it runs after the current walk,
        // on the thread already walking.
        if (m_walking) {
            m_pending.push_back(std::move(first));
            return;
        }
        m_walking = true;
    }
    // Walked without the lock: handlers may call listen, unlisten or emit, which take m_mutex, and
    // std::mutex is not recursive.
    walk(first);
    std::unique_lock lock(m_mutex);
    // Operations queued while draining are drained too, so m_walking is cleared only once the
    // queue is empty, and still under the lock.
    while (!m_pending.empty()) {
        Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        if (auto* queued = std::get_if<Emit>(&next)) {
            // Released for the same reason as the first walk: the queued emit's handlers may call
            // back in.
            lock.unlock();
            walk(*queued);
            lock.lock();
        } else {
            apply_locked(next);
        }
    }
    m_walking = false;
}

void InProcessListeners::walk(const Emit& emit) {
    // No lock: while m_walking is set, nobody else changes m_handlers.
    auto handlers = m_handlers.find(emit.event);
    if (handlers == m_handlers.end()) {
        return;
    }
    for (const auto& listener : handlers->second) {
        // Named copies, not structured bindings: the lambdas below capture them.
        const auto id = listener.first;
        const Entry& entry = listener.second;
        // With no target given, every handler of the event runs.
        if (!emit.sent || target_matches(entry.target, *emit.sent)) {
            // A handler's failure is its own; it must not stop the walk half-way and
            // leave the registry marked busy for ever.
            run_guarded(
                [&] {
                    return "the listener " + std::to_string(id) + " of the event " + emit.event;
                },
                [&] { entry.handler(id, emit.payload_json); });
        }
    }
}

void InProcessListeners::apply_locked(Pending& operation) {
    // Emit never reaches here; emit and the drain loop send it to walk.
    if (auto* listen = std::get_if<Listen>(&operation)) {
        // insert_or_assign: listening again with the same event and id replaces its target and
        // handler. The fields are moved out, hence the non-const operation.
        m_handlers[listen->event].insert_or_assign(
            listen->id, Entry{std::move(listen->target), std::move(listen->handler)});
    } else if (auto* unlisten = std::get_if<Unlisten>(&operation)) {
        // Unlistening an unknown event or id does nothing; an event left with no handlers is
        // erased.
        auto handlers = m_handlers.find(unlisten->event);
        if (handlers != m_handlers.end()) {
            handlers->second.erase(unlisten->id);
            if (handlers->second.empty()) {
                m_handlers.erase(handlers);
            }
        }
    }
}

}  // namespace pelorin::bridge
