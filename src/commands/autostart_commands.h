// The start-at-login set ("plugin:autostart|..."): enable, is_enabled and disable of
// the entry that the plug-in's set-up prepared and keeps with the application. The
// commands touch files only and run on the task runtime.
#pragma once

#include <memory>

#include "app/plugin.h"
#include "desktop/environment.h"

namespace pelorin::commands {

// `environment` is the process environment as recorded at start-up (HOME).
CommandHandler make_autostart_command_handler(std::shared_ptr<const desktop::Environment> environment);

}  // namespace pelorin::commands
