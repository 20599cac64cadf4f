// The tray command set ("plugin:tray|..."): pages put tray icons of their own on the
// desktop, find any tray (the program's own included) by identifier, change and remove
// it. Trays live in the application's resource table; their menus come from the
// calling web view's table. Every row runs on the main loop thread.
#pragma once

#include <optional>
#include <string>

#include "commands/command_table.h"
#include "commands/menu_commands.h"

namespace pelorin::commands {

CommandTable make_tray_commands();
Plugin make_tray_command_set();

}  // namespace pelorin::commands
