// The page bridge as the application shell sees it at start-up.
#pragma once

#include <string>
#include <string_view>

#include "app/application.h"
#include "app/plugin.h"

namespace pelorin::bridge {

// The bridge transport script with its placeholders filled for this run.
std::string prepare_transport_script(std::string_view invoke_key);

// Puts the event bus and the web-view hooks (schemes, scripts, message handler,
// platform events) in place. Called once, while the application is built.
void install_bridge(Application& app);

// The bridge's own command set "__SHELL_CHANNEL__".
Plugin make_channel_command_set(Application& app);

}  // namespace pelorin::bridge
