#include "bridge/bridge.h"

namespace pelorin::bridge {

std::string prepare_transport_script(std::string_view) { return {}; }

void install_bridge(Application&) {}

Plugin make_channel_command_set(Application&) {
    return Plugin{.name = "__SHELL_CHANNEL__", .handler = {}, .setup = {}, .page_script = {}};
}

}  // namespace pelorin::bridge
