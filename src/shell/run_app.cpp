/*
 * Builds and runs the first instance's application. The invoke key goes into the builder and the
 * transport script is derived from it. The plug-ins are registered around a claim that is shared
 * with the built callback, and the setup routine is chosen. All of this is handed, with the
 * shell's own parts, to build_and_run_app.
 */
#include "shell/run_app.h"

#include "app/startup.h"
#include "bridge/bridge.h"
#include "commands/core_sets.h"
#include "shell/plugins.h"
#include "shell/setup_app.h"
#include "shell/single_instance_plugin.h"

namespace pelorin {

void run_webview_app(Launch launch, StartupOverrides overrides) {
    ApplicationBuilder builder;
    builder.invoke_key = std::move(launch.invoke_key);
    // Reads the key from the builder, because launch.invoke_key has already been moved out on the
    // line above.
    builder.transport_script = bridge::prepare_transport_script(builder.invoke_key);
    // Shared, so the single-instance set-up (which takes the service) and the built callback
    // (which copies the relay) both reach the one claim.
    auto claim = std::make_shared<ClaimedInstance>(std::move(launch.claim));
    builder.plugins = make_registered_plugins(claim);
    // A test's setup replaces setup_app only when it is set; an empty function falls back to the
    // program's own.
    builder.setup = overrides.setup ? overrides.setup : SetupRoutine(&setup_app);
    // Calls of later launches wait until the links plug-in's state exists.
    builder.built = [relay = claim->relay,
                     registration = std::move(launch.link_registration)](Application& app) {
        // The own link registration is kept only when the launch produced one.
        if (registration) {
            app.manage<OwnLinkRegistration>(registration);
        }
        serve_second_instances(relay.get(), app);
    };

    ShellParts parts{
        .install_bridge = &bridge::install_bridge,
        .core_command_sets = &commands::make_core_command_sets,
        .channel_command_set = &bridge::make_channel_command_set,
        .build_failure = "Pelorin could not start",
    };
    build_and_run_app(std::move(builder), std::move(launch.context), std::move(parts),
                      std::move(launch.args));
}

}  // namespace pelorin
