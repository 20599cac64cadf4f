#include "shell/plugins.h"

namespace pelorin {

std::vector<Plugin> make_registered_plugins() {
    std::vector<Plugin> plugins;
    // Each plug-in's set-up runs once, in this order, while the application is built.
    plugins.push_back(Plugin{.name = "single-instance", .handler = {}, .setup = {}, .page_script = {}});
    plugins.push_back(Plugin{.name = "deep-link", .handler = {}, .setup = {}, .page_script = {}});
    plugins.push_back(Plugin{.name = "opener", .handler = {}, .setup = {}, .page_script = {}});
    plugins.push_back(Plugin{.name = "notification", .handler = {}, .setup = {}, .page_script = {}});
    plugins.push_back(Plugin{.name = "autostart", .handler = {}, .setup = {}, .page_script = {}});
    return plugins;
}

}  // namespace pelorin
