// How permission identifiers and plug-in names follow from command names and manifest
// keys. constexpr, so that the compiled-in tables can be checked while they compile.
#pragma once

#include <string>
#include <string_view>

namespace pelorin {

inline constexpr std::string_view allow_prefix = "allow-";
inline constexpr std::string_view deny_prefix = "deny-";
// The core command sets of the application shell carry this prefix in their manifest
// key but not in their command keys ("core:app" holds "plugin:app|name").
inline constexpr std::string_view core_manifest_prefix = "core:";
// A group member naming another manifest's default group: that key and this suffix.
inline constexpr std::string_view default_group_suffix = ":default";
inline constexpr std::string_view default_group_id = "default";

// "allow-" or "deny-" followed by the command with every "_" turned into "-".
inline std::string permission_id(std::string_view prefix, std::string_view command) {
    std::string id;
    id.reserve(prefix.size() + command.size());
    id.append(prefix);
    for (char c : command) {
        id.push_back(c == '_' ? '-' : c);
    }
    return id;
}

inline std::string allow_permission_id(std::string_view command) {
    return permission_id(allow_prefix, command);
}

inline std::string deny_permission_id(std::string_view command) {
    return permission_id(deny_prefix, command);
}

// True when `id` is the permission that the naming rule gives `command` with `prefix`.
constexpr bool is_permission_id(std::string_view id, std::string_view prefix,
                                std::string_view command) {
    if (id.size() != prefix.size() + command.size() || !id.starts_with(prefix)) {
        return false;
    }
    for (std::size_t i = 0; i < command.size(); ++i) {
        char expected = command[i] == '_' ? '-' : command[i];
        if (id[prefix.size() + i] != expected) {
            return false;
        }
    }
    return true;
}

// The plug-in name that a manifest's commands carry in their command keys.
constexpr std::string_view plugin_name_of_manifest(std::string_view manifest_key) {
    if (manifest_key.starts_with(core_manifest_prefix)) {
        manifest_key.remove_prefix(core_manifest_prefix.size());
    }
    return manifest_key;
}

}  // namespace pelorin
