// The start-at-login set ("plugin:autostart|..."): enable, is_enabled and disable of
// the entry that the plug-in's set-up prepared and keeps with the application. The
// commands touch files only and run on the task runtime.
#pragma once

#include <memory>

#include "commands/command_table.h"
#include "desktop/environment.h"

namespace pelorin::commands {

// `environment` is the process environment as recorded at start-up (HOME).
CommandTable make_autostart_commands(std::shared_ptr<const desktop::Environment> environment);

}  // namespace pelorin::commands
