/*
 * Splits command keys into plug-in and command names, builds keys from those two names, and
 * formats the error texts with which the bridge refuses a command or cannot dispatch it.
 */
#include "access/command_key.h"

namespace pelorin {

CommandKeyParts parse_command_key(std::string_view key) {
    if (!key.starts_with(plugin_key_prefix)) {
        return CommandKeyParts{};
    }
    std::string_view rest = key.substr(plugin_key_prefix.size());
    // With "plugin:fs|read|x", rest is "fs|read|x", so the plug-in is "fs" and the command is
    // "read". Without a second "|", find returns npos and substr takes the whole remainder, so
    // "plugin:fs|read" also gives "read".
    std::size_t first_bar = rest.find('|');
    if (first_bar == std::string_view::npos) {
        return CommandKeyParts{CommandKind::plugin, rest, {}};
    }
    std::string_view after = rest.substr(first_bar + 1);
    return CommandKeyParts{CommandKind::plugin, rest.substr(0, first_bar),
                           after.substr(0, after.find('|'))};
}

std::string make_command_key(std::string_view plugin, std::string_view command) {
    std::string key;
    key.reserve(plugin_key_prefix.size() + plugin.size() + 1 + command.size());
    key.append(plugin_key_prefix).append(plugin).append(1, '|').append(command);
    return key;
}

Error not_allowed_by_acl(std::string_view key) {
    return Error{fmt::format("Command {} not allowed by ACL", key)};
}

Error plugin_not_found(std::string_view plugin) {
    return Error{fmt::format("plugin {} not found", plugin)};
}

Error command_not_found(std::string_view command) {
    return Error{fmt::format("Command {} not found", command)};
}

Error application_command_not_found(std::string_view key) {
    return Error{fmt::format("Command {} not found", key)};
}

}  // namespace pelorin
