#include "bridge/bridge.h"

#include "bridge/bridge_state.h"
#include "bridge/init_scripts.h"
#include "bridge/message_handler.h"
#include "bridge/platform_events.h"
#include "bridge/schemes.h"

namespace pelorin::bridge {

void install_bridge(Application& app) {
    auto state = std::make_shared<BridgeState>(app);
    app.manage(state);
    app.set_event_bus(state->events);
    app.add_web_context_hook(
        [](Application& application, WebKitWebContext* context) { register_schemes(application, context); });
    app.add_webview_hook([](Application& application, Window& window) {
        install_initialization_scripts(application, window);
        install_message_handler(application, window);
        watch_platform_events(application, window);
    });
}

}  // namespace pelorin::bridge
