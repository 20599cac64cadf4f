#include "bridge/bridge.h"

#include "base/signal.h"
#include "bridge/bridge_state.h"
#include "bridge/init_scripts.h"
#include "bridge/message_handler.h"
#include "bridge/platform_events.h"
#include "bridge/schemes.h"

namespace pelorin::bridge {
namespace {

// Each main-frame load that commits replaces the page, and with it every handler the
// old page had registered with the shell.
void watch_page_loads(Application& app, Window& window) {
    // A page kept in the engine's back/forward cache would come back with listeners and
    // channels that the shell forgot when the next page committed, and nothing would
    // reach them again. Without that cache a page that is left is gone for good: going
    // back loads it afresh, and it registers again.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(window.webview()), FALSE);
    connect<void(WebKitWebView*, WebKitLoadEvent)>(
        window.webview(), "load-changed",
        [weak = std::weak_ptr<BridgeState>(bridge_state(app)), label = window.webview_label()](
            WebKitWebView*, WebKitLoadEvent event) {
            if (event != WEBKIT_LOAD_COMMITTED) {
                return;
            }
            if (auto bridge = weak.lock()) {
                bridge->page_committed(label);
            }
        });
}

}  // namespace

void install_bridge(Application& app) {
    auto state = std::make_shared<BridgeState>(app);
    app.manage(state);
    app.set_event_bus(state->events);
    app.add_web_context_hook([](Application& application, WebKitWebContext* context) {
        register_schemes(application, context);
    });
    app.add_webview_hook([](Application& application, Window& window) {
        watch_page_loads(application, window);
        install_initialization_scripts(application, window);
        install_message_handler(application, window);
        watch_platform_events(application, window);
    });
}

}  // namespace pelorin::bridge
