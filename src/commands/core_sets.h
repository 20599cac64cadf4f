// The core command sets of the application shell, in the order they are added.
#pragma once

#include <vector>

#include "app/application.h"
#include "app/plugin.h"

namespace pelorin::commands {

// "path", "event", "window", "webview", "app", "resources", "image", "menu", "tray".
std::vector<Plugin> make_core_command_sets(Application& app);

}  // namespace pelorin::commands
