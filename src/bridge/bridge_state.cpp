#include "bridge/bridge_state.h"

#include "app/main_thread.h"
#include "base/check.h"

namespace pelorin::bridge {

std::shared_ptr<BridgeState> bridge_state(const Application& app) {
    auto state = app.state<BridgeState>();
    PELORIN_CHECK(state != nullptr, "the page bridge is not installed");
    return state;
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
