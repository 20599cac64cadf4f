#include "config/embedded_context.h"

#include "config/access/access_tables.h"

namespace pelorin {

void complete_embedded_context(EmbeddedContext& context, AssetTables asset_tables) {
    context.access_policy = build_access_policy();
    context.assets = std::make_unique<EmbeddedAssets>(std::move(asset_tables));
    // The switch decides whether pages get the page API; the shell never reads it again.
    if (context.config.app.with_global_api) {
        context.page_api_scripts = page_api_scripts();
    }
}

EmbeddedContext build_embedded_context(AssetTables asset_tables) {
    EmbeddedContext context = build_launch_context();
    complete_embedded_context(context, std::move(asset_tables));
    return context;
}

}  // namespace pelorin
