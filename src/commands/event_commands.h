// The event set ("plugin:event|..."): listen, unlisten, emit and emit_to, and its page
// script, which lets the page API drop a listener's handler.
#pragma once

#include "app/application.h"
#include "app/plugin.h"
#include "commands/command_table.h"

namespace pelorin::commands {

CommandTable make_event_commands();
Plugin make_event_command_set();

}  // namespace pelorin::commands
