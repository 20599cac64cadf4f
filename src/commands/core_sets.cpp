#include "commands/core_sets.h"

#include "bridge/page_scripts.h"
#include "commands/app_commands.h"
#include "commands/event_commands.h"
#include "commands/image_commands.h"
#include "commands/path_commands.h"
#include "commands/resources_commands.h"
#include "commands/webview_commands.h"
#include "commands/window_commands.h"

namespace pelorin::commands {
namespace {

// A set whose commands are not served yet: every command is unknown to it.
Plugin command_set(std::string name, std::optional<PageScript> page_script = std::nullopt) {
    return Plugin{.name = std::move(name), .handler = {}, .setup = {},
                  .page_script = std::move(page_script)};
}

}  // namespace

std::vector<Plugin> make_core_command_sets(Application&) {
    std::vector<Plugin> sets;
    sets.push_back(make_path_command_set());
    sets.push_back(make_event_command_set());
    sets.push_back(make_window_command_set());
    sets.push_back(make_webview_command_set());
    sets.push_back(make_app_command_set());
    sets.push_back(make_resources_command_set());
    sets.push_back(make_image_command_set());
    sets.push_back(command_set("menu"));
    sets.push_back(command_set("tray"));
    return sets;
}

}  // namespace pelorin::commands
