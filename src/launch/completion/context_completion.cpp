/*
 * Moves the launch's partial context into a fresh context thread, completes it there with default
 * asset tables, and stores it back.
 */
#include "launch/completion/context_completion.h"

#include <utility>

#include "config/embedded_context.h"

namespace pelorin {

void complete_launch_context(Launch& launch) {
    launch.context = build_context_on_thread([&launch] {
        EmbeddedContext context = std::move(launch.context);
        complete_embedded_context(context, AssetTables{});
        return context;
    });
}

}  // namespace pelorin
