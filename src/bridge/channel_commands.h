// The bridge's own command set "__SHELL_CHANNEL__" with its one command, "fetch",
// which hands a page the body queued under a data id. It needs no grant.
#pragma once

#include "app/application.h"
#include "app/plugin.h"

namespace pelorin::bridge {

inline constexpr std::string_view channel_command_set_name = "__SHELL_CHANNEL__";

Plugin make_channel_command_set(Application& app);

}  // namespace pelorin::bridge
