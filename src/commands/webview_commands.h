// The web-view set ("plugin:webview|..."): the application's web views, and where and
// how large a web view is inside its window. internal_toggle_devtools is granted but has
// no row: the bridge answers it "Command internal_toggle_devtools not found".
#pragma once

#include "app/plugin.h"
#include "commands/command_table.h"

namespace pelorin::commands {

CommandTable make_webview_commands();
Plugin make_webview_command_set();

}  // namespace pelorin::commands
