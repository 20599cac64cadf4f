// What the bridge keeps with the running application: its event registry and the
// channel data queue. Created by install_bridge and held by the application.
#pragma once

#include <memory>

#include "app/application.h"
#include "bridge/protocol/channel_queue.h"
#include "bridge/event_registry.h"

namespace pelorin::bridge {

struct BridgeState {
    explicit BridgeState(Application& app) : events(std::make_shared<EventRegistry>(app)) {}

    std::shared_ptr<EventRegistry> events;
    ChannelDataQueue channel_queue;
    bool theme_watched = false;  // main thread
};

// The bridge's state of an application on which install_bridge ran; a broken invariant
// otherwise.
std::shared_ptr<BridgeState> bridge_state(const Application& app);

// Runs a script in the window's page on the main thread: at once when called there,
// else through the main loop. Nothing happens when the window is gone by then.
void evaluate_in_window(std::weak_ptr<Window> window, std::string script);

}  // namespace pelorin::bridge
