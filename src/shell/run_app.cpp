#include "shell/run_app.h"

#include "app/invoke_key.h"
#include "app/startup.h"
#include "bridge/bridge.h"
#include "commands/core_sets.h"
#include "shell/plugins.h"
#include "shell/setup_app.h"

namespace pelorin {

void run_app_with(std::vector<std::string> args, StartupOverrides overrides) {
    ApplicationBuilder builder;
    auto key = generate_invoke_key();
    if (!key) {
        fatal_stop("failed to draw the invoke key: " + key.error().message);
    }
    builder.invoke_key = std::move(*key);
    builder.transport_script = bridge::prepare_transport_script(builder.invoke_key);
    builder.plugins = make_registered_plugins();
    builder.setup = overrides.setup ? overrides.setup : SetupRoutine(&setup_app);

    EmbeddedContext context = build_context_on_thread(
        overrides.build_context ? overrides.build_context
                                : [] { return build_embedded_context(AssetTables{}); });

    ShellParts parts{
        .install_bridge = &bridge::install_bridge,
        .core_command_sets = &commands::make_core_command_sets,
        .channel_command_set = &bridge::make_channel_command_set,
    };
    build_and_run_app(std::move(builder), std::move(context), std::move(parts), std::move(args));
}

void run_app(std::vector<std::string> args) { run_app_with(std::move(args), {}); }

}  // namespace pelorin
