#include "launch/launch.h"

#include <gtk/gtk.h>

#include <type_traits>
#include <variant>

#include "desktop/environment.h"
#include "launch/invoke_key.h"

namespace pelorin {
namespace {

// The single-instance decision, with the texts of the single-instance plug-in's set-up:
// a failure here is that set-up's failure.
ClaimedInstance claim_or_forward(const std::vector<std::string>& args,
                                 const EmbeddedContext& context) {
    auto relay = std::make_shared<SecondInstanceRelay>();
    desktop::SingleInstanceRequest request{
        .identifier = context.config.identifier,
        .argv = args,
        .handler = [relay](const desktop::SecondInstanceCall& call) { relay->relay(call); },
    };
    auto claim =
        desktop::claim_single_instance(std::move(request), desktop::Environment::current());
    if (!claim) {
        fatal_stop("Pelorin could not start: failed to initialize plugin `single-instance`: " +
                   claim.error().message);
    }
    return std::visit(
        [&relay](auto& outcome) -> ClaimedInstance {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, desktop::ForwardedToRunningInstance>) {
                // The running instance has the command line; nothing else of this launch
                // has acted yet.
                end_process(0);
            } else if constexpr (std::is_same_v<Outcome, desktop::ServingInstance>) {
                return ClaimedInstance{std::move(outcome.service), relay};
            } else {
                return ClaimedInstance{};
            }
        },
        *claim);
}

}  // namespace

Launch run_launch_steps_with(std::vector<std::string> args,
                             const std::function<EmbeddedContext()>& build_context) {
    auto key = generate_invoke_key();
    if (!key) {
        fatal_stop("failed to draw the invoke key: " + key.error().message);
    }
    EmbeddedContext context = build_context_on_thread(build_context);
    // Plain GTK, without an application id: GTK then claims no D-Bus name, and one
    // instance per session stays the single-instance claim's job.
    if (!gtk_init_check(nullptr, nullptr)) {
        fatal_stop("Pelorin could not start: Failed to initialize gtk backend!");
    }
    ClaimedInstance claim = claim_or_forward(args, context);
    return Launch{
        .args = std::move(args),
        .invoke_key = std::move(*key),
        .context = std::move(context),
        .claim = std::move(claim),
        .link_registration = nullptr,
    };
}

Launch run_program_launch_steps(std::vector<std::string> args) {
    return run_launch_steps_with(std::move(args), &build_launch_context);
}

}  // namespace pelorin
