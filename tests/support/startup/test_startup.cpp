/*
 * Runs the start-up steps in this process with a test-supplied context builder, or with
 * build_embedded_context over default-constructed AssetTables when none is given, then hands the
 * launch and the overrides to run_webview_app.
 */
#include "test_startup.h"

#include <utility>

namespace pelorin {

Launch run_launch_steps(std::vector<std::string> args,
                        const std::function<EmbeddedContext()>& build_context) {
    if (build_context) {
        return run_launch_steps_with(std::move(args), build_context);
    }
    return run_launch_steps_with(std::move(args),
                                 [] { return build_embedded_context(AssetTables{}); });
}

void run_app_with(std::vector<std::string> args, StartupOverrides overrides) {
    Launch launch = run_launch_steps(std::move(args), overrides.build_context);
    run_webview_app(std::move(launch), std::move(overrides));
}

}  // namespace pelorin
