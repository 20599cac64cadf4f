#include "shell/single_instance_plugin.h"

#include <unistd.h>

#include <cstdio>
#include <type_traits>
#include <variant>

#include "desktop/deep_links.h"
#include "shell/main_window.h"

namespace pelorin {
namespace {

// The running instance has the command line. Nothing of this partly built application
// may act any further (no window, no tray, no desktop registration), and background
// threads may still run, so the process leaves without running destructors.
[[noreturn]] void end_forwarded_launch() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace

void handle_second_instance(const ApplicationHandle& app, const desktop::SecondInstanceCall& call) {
    auto links = app->state<desktop::LinkState>();
    desktop::handle_second_instance(links.get(), call, [&app] { show_main_window(app); });
}

PluginSetup make_single_instance_setup(std::shared_ptr<const desktop::Environment> environment) {
    return [environment = std::move(environment)](Application& app) -> Status {
        // The service outlives no application: it holds the application weakly.
        std::weak_ptr<Application> weak = app.weak_from_this();
        desktop::SingleInstanceRequest request{
            .identifier = app.config().identifier,
            .argv = app.command_line_args(),
            .handler =
                [weak](const desktop::SecondInstanceCall& call) {
                    if (auto running = weak.lock()) {
                        handle_second_instance(ApplicationHandle(std::move(running)), call);
                    }
                },
        };
        auto claim = desktop::claim_single_instance(std::move(request), *environment);
        if (!claim) {
            return std::unexpected(claim.error());
        }
        return std::visit(
            [&app](auto& outcome) -> Status {
                using Outcome = std::decay_t<decltype(outcome)>;
                if constexpr (std::is_same_v<Outcome, desktop::ForwardedToRunningInstance>) {
                    end_forwarded_launch();
                } else if constexpr (std::is_same_v<Outcome, desktop::ServingInstance>) {
                    app.manage<desktop::SingleInstanceService>(
                        std::shared_ptr<desktop::SingleInstanceService>(std::move(outcome.service)));
                }
                return {};
            },
            *claim);
    };
}

}  // namespace pelorin
