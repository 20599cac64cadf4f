#include "commands/core_sets.h"

namespace pelorin::commands {

std::vector<Plugin> make_core_command_sets(Application&) {
    std::vector<Plugin> sets;
    for (const char* name :
         {"path", "event", "window", "webview", "app", "resources", "image", "menu", "tray"}) {
        sets.push_back(Plugin{.name = name, .handler = {}, .setup = {}, .page_script = {}});
    }
    return sets;
}

}  // namespace pelorin::commands
