/*
 * Counts committed page loads per web view and keeps load observers, both under one mutex. A
 * commit raises the view's count, makes the event bus forget the page, drops the view's unfetched
 * channel messages, then calls each observer. Scripts for a window always run on the main thread.
 */
#include "bridge/bridge_state.h"

#include "app/main_thread.h"
#include "base/check.h"

namespace pelorin::bridge {

std::shared_ptr<BridgeState> bridge_state(const Application& app) {
    auto state = app.state<BridgeState>();
    PELORIN_CHECK(state != nullptr, "the page bridge is not installed");
    return state;
}

void BridgeState::observe_page_loads(PageLoadObserver observer) {
    std::lock_guard lock(m_mutex);
    m_observers.push_back(std::move(observer));
}

void BridgeState::page_committed(std::string_view webview_label) {
    std::vector<PageLoadObserver> observers;
    {
        std::lock_guard lock(m_mutex);
        auto load = m_page_loads.find(webview_label);
        if (load == m_page_loads.end()) {
            load = m_page_loads.emplace(std::string(webview_label), 0).first;
        }
        ++load->second;
        // Observers are copied under the lock and called after it is released, so an observer can
        // call back into this object without the lock held.
        observers = m_observers;
    }
    events->forget_page(webview_label);
    channel_queue.drop_unfetched(webview_label);
    for (const auto& observer : observers) {
        observer(webview_label);
    }
}

// A view that never committed reads 0; its first commit makes it 1.
std::uint64_t BridgeState::page_load(std::string_view webview_label) const {
    std::lock_guard lock(m_mutex);
    auto load = m_page_loads.find(webview_label);
    return load == m_page_loads.end() ? 0 : load->second;
}

void evaluate_in_window(std::weak_ptr<Window> window, std::string script) {
    if (is_main_thread()) {
        if (auto target = window.lock()) {
            target->evaluate_script(script);
        }
        return;
    }
    post_to_main([window = std::move(window), script = std::move(script)] {
        if (auto target = window.lock()) {
            target->evaluate_script(script);
        }
    });
}

}  // namespace pelorin::bridge
