// What the bridge keeps with the running application: its event registry, the
// channel data queue and the count of page loads of each web view. Created by
// install_bridge and held by the application.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "bridge/call_memory.h"
#include "bridge/event_registry.h"
#include "protocol/channel_queue.h"

namespace pelorin::bridge {

struct BridgeState {
    explicit BridgeState(Application& app) : events(std::make_shared<EventRegistry>(app)) {}

    std::shared_ptr<EventRegistry> events;
    ChannelDataQueue channel_queue;
    CallMemory calls;            // main thread
    bool theme_watched = false;  // main thread

    // Called for every new page load of a web view, after the bridge has forgotten the
    // page before it; main thread.
    using PageLoadObserver = std::function<void(std::string_view webview_label)>;
    void observe_page_loads(PageLoadObserver observer);

    // A new page was committed in the web view: the listeners, unfetched channel data and
    // page channels of the page before it lead nowhere any more, and a program that runs
    // all day must not keep them. (The remembered calls stay: see CallMemory.) Main thread.
    void page_committed(std::string_view webview_label);
    // Which page load of the web view is current (0 before the first). Any thread.
    std::uint64_t page_load(std::string_view webview_label) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::uint64_t, std::less<>> m_page_loads;
    std::vector<PageLoadObserver> m_observers;
};

// The bridge's state of an application on which install_bridge ran; a broken invariant
// otherwise.
std::shared_ptr<BridgeState> bridge_state(const Application& app);

// Runs a script in the window's page on the main thread: at once when called there,
// else through the main loop. Nothing happens when the window is gone by then.
void evaluate_in_window(std::weak_ptr<Window> window, std::string script);

}  // namespace pelorin::bridge
