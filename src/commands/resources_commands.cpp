#include "commands/resources_commands.h"

#include "command_args/args.h"
#include "commands/caller.h"

namespace pelorin::commands {

Status close_resource(Application& app, const Invocation& call, ResourceId rid) {
    // Each close takes and releases its table's own lock, so no two are ever held at
    // once (a resource's close may reach another table).
    if (auto window = calling_window(app, call)) {
        if (window->webview_resources().close(rid) || window->window_resources().close(rid)) {
            return {};
        }
    }
    if (app.resources().close(rid)) {
        return {};
    }
    return std::unexpected(invalid_resource_id(rid));
}

CommandTable make_resources_commands() {
    return CommandTable({
        on_bridge("close",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      auto rid = PELORIN_TRY(CommandArgs(call).required<ResourceId>("rid"));
                      PELORIN_TRY_STATUS(close_resource(app, call, rid));
                      return nlohmann::json(nullptr);
                  }),
    });
}

Plugin make_resources_command_set() {
    return table_command_set("resources", make_resources_commands());
}

}  // namespace pelorin::commands
