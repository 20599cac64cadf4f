#include "shell/plugins.h"

#include "commands/autostart_commands.h"
#include "commands/deep_link_commands.h"
#include "commands/notification_commands.h"
#include "protocol/page_scripts.h"
#include "shell/autostart_plugin.h"
#include "shell/deep_link_plugin.h"
#include "shell/single_instance_plugin.h"

namespace pelorin {

std::vector<Plugin> make_registered_plugins(std::shared_ptr<ClaimedInstance> claim) {
    auto environment =
        std::make_shared<const desktop::Environment>(desktop::Environment::current());

    std::vector<Plugin> plugins;
    // Each plug-in's set-up runs once, in this order, while the application is built.
    // The single-instance plug-in comes first; the launch has made the decision already,
    // and a second launch never gets this far.
    plugins.push_back(Plugin{.name = "single-instance",
                             .handler = {},
                             .setup = make_single_instance_setup(std::move(claim)),
                             .page_script = {}});
    plugins.push_back(commands::table_command_set("deep-link",
                                                  commands::make_deep_link_commands(environment),
                                                  make_deep_link_setup(environment)));
    // The opener's link-click script sends new-window links to "plugin:opener|open_url",
    // which no grant allows: such a click opens nothing.
    plugins.push_back(
        Plugin{.name = "opener",
               .handler = {},
               .setup = {},
               .page_script = PageScript{std::string(bridge::opener_link_click_script()), true}});
    plugins.push_back(commands::make_notification_command_set());
    plugins.push_back(commands::table_command_set("autostart",
                                                  commands::make_autostart_commands(environment),
                                                  make_autostart_setup(environment)));
    return plugins;
}

std::shared_ptr<const desktop::Environment> recorded_environment(const Application& app) {
    if (auto recorded = app.state<RecordedEnvironment>()) {
        return recorded->environment;
    }
    return std::make_shared<const desktop::Environment>(desktop::Environment::current());
}

}  // namespace pelorin
