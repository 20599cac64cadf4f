// The resources set ("plugin:resources|close"): closes a resource of the calling web
// view, of its window, or of the application, the first table that holds it.
#pragma once

#include "app/application.h"
#include "app/invocation.h"
#include "app/plugin.h"
#include "base/result.h"
#include "commands/command_table.h"

namespace pelorin::commands {

// Tries the calling web view's table, its window's, then the application's, one lock
// at a time; "The resource id N is invalid." when none holds the id.
[[nodiscard]] Status close_resource(Application& app, const Invocation& call, ResourceId rid);

CommandTable make_resources_commands();
Plugin make_resources_command_set();

}  // namespace pelorin::commands
