// Command keys ("plugin:" + plug-in name + "|" + command name) and the texts with
// which the bridge answers a command that is refused or cannot be dispatched.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pelorin {

inline constexpr std::string_view plugin_key_prefix = "plugin:";
// The bridge's own channel-data fetch, which runs without a grant.
inline constexpr std::string_view channel_fetch_command_key = "plugin:__SHELL_CHANNEL__|fetch";

enum class CommandKind { plugin, application };

// A command key split for dispatch. Both views point into the key that was split.
struct CommandKeyParts {
    CommandKind kind = CommandKind::application;
    std::string_view plugin;   // empty for application commands
    std::string_view command;  // empty for application commands and for keys without "|"
};

// A key beginning with "plugin:" names a plug-in command: the plug-in name runs up to
// the first "|" (the whole rest without one), the command name from there up to a
// second "|" (text after a second "|" is ignored). Any other key is an application
// command.
CommandKeyParts parse_command_key(std::string_view key);

std::string make_command_key(std::string_view plugin, std::string_view command);

// "Command KEY not allowed by ACL", with the key exactly as sent.
Error not_allowed_by_acl(std::string_view key);
// "plugin NAME not found"
Error plugin_not_found(std::string_view plugin);
// "Command NAME not found": a plug-in that does not know the command name.
Error command_not_found(std::string_view command);
// "Command KEY not found": the application's own handler names the whole key.
Error application_command_not_found(std::string_view key);

}  // namespace pelorin
