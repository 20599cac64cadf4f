// The compiled-in context in full, for the web-view library and for programs that carry
// the whole application in themselves. The program file never links this file: what it
// reaches (the access policy's tables with the URL-pattern and IDNA code, the asset
// table, the page scripts) stays out of every launch that forwards.
#include <utility>

#include "config/embedded_context.h"
#include "launch/launch.h"

namespace pelorin {

Launch run_launch_steps(std::vector<std::string> args,
                        const std::function<EmbeddedContext()>& build_context) {
    if (build_context) {
        return run_launch_steps_with(std::move(args), build_context);
    }
    return run_launch_steps_with(std::move(args),
                                 [] { return build_embedded_context(AssetTables{}); });
}

void complete_launch_context(Launch& launch) {
    launch.context = build_context_on_thread([&launch] {
        EmbeddedContext context = std::move(launch.context);
        complete_embedded_context(context, AssetTables{});
        return context;
    });
}

}  // namespace pelorin
