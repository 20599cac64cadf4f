/*
 * Adopts the launch's single-instance claim into the application and routes forwarded launches to
 * the link rule and the main window. Each forwarded call enters through a weak pointer, so it
 * never keeps a finished application alive.
 */
#include "shell/single_instance_plugin.h"

#include <memory>

#include "links/deep_links.h"
#include "shell/main_window.h"

namespace pelorin {

void handle_second_instance(const ApplicationHandle& app, const desktop::SecondInstanceCall& call) {
    // Null when the links plug-in's state is not kept; the pointer is passed as it is, with a
    // callback that shows the main window.
    auto state = app->state<links::LinkState>();
    links::handle_second_instance(state.get(), call, [&app] { show_main_window(app); });
}

PluginSetup make_single_instance_setup(std::shared_ptr<ClaimedInstance> claim) {
    return [claim = std::move(claim)](Application& app) -> Status {
        if (claim->service) {
            // Moves the service out of the claim into the application's state, so it lives as long
            // as the application does.
            app.manage<desktop::SingleInstanceService>(
                std::shared_ptr<desktop::SingleInstanceService>(std::move(claim->service)));
        }
        return {};
    };
}

void serve_second_instances(SecondInstanceRelay* relay, Application& app) {
    if (relay == nullptr) {
        return;
    }
    // The service outlives no application: it holds the application weakly.
    std::weak_ptr<Application> weak = app.weak_from_this();
    relay->attach([weak](const desktop::SecondInstanceCall& call) {
        // A call arriving after the application is gone is dropped.
        if (auto running = weak.lock()) {
            handle_second_instance(ApplicationHandle(std::move(running)), call);
        }
    });
}

}  // namespace pelorin
