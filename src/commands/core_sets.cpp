/*
 * Collects the nine core command sets in a fixed order, from path to tray, each made by its own
 * factory; the application argument is not read.
 */
#include "commands/core_sets.h"

#include "commands/app_commands.h"
#include "commands/event_commands.h"
#include "commands/image_commands.h"
#include "commands/menu_commands.h"
#include "commands/path_commands.h"
#include "commands/resources_commands.h"
#include "commands/tray_commands.h"
#include "commands/webview_commands.h"
#include "commands/window_commands.h"
#include "protocol/page_scripts.h"

namespace pelorin::commands {

std::vector<Plugin> make_core_command_sets(Application&) {
    std::vector<Plugin> sets;
    // The order of these calls is the order of the sets in the returned list.
    sets.push_back(make_path_command_set());
    sets.push_back(make_event_command_set());
    sets.push_back(make_window_command_set());
    sets.push_back(make_webview_command_set());
    sets.push_back(make_app_command_set());
    sets.push_back(make_resources_command_set());
    sets.push_back(make_image_command_set());
    sets.push_back(make_menu_command_set());
    sets.push_back(make_tray_command_set());
    return sets;
}

}  // namespace pelorin::commands
