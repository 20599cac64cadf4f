// Consistency of access tables: every name that the tables use must name something.
// constexpr, so that the compiled-in tables are checked while they compile
// (access_tables.cpp) and the checks themselves can be tested on small tables.
#pragma once

#include <span>
#include <string_view>

#include "access/permission_naming.h"
#include "config/access/table_data.h"

namespace pelorin::access_tables {

enum class TableFault {
    none,
    duplicate_manifest,     // two manifests with one key
    bad_command_name,       // not lower-case words joined by "_"
    duplicate_command,      // a command listed twice in one manifest
    scope_shadows_command,  // a scope permission named like a command permission
    unknown_group_member,   // a default-group member that names nothing
    unknown_grant_source,   // a grant source that names nothing
};

// Lower-case words joined by single "_": that keeps the permission naming rule
// one-to-one, since no command name can contain the "-" that the rule produces.
constexpr bool is_command_name(std::string_view name) {
    if (name.empty() || name.front() == '_' || name.back() == '_') {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = c >= 'a' && c <= 'z';
        if (!letter && !(c == '_' && name[i - 1] != '_')) {
            return false;
        }
    }
    return true;
}

namespace detail {

// Indices rather than pointers: GCC's undefined-behaviour sanitizer makes pointer
// comparisons non-constant, which would break the static_assert in sanitizer builds.
inline constexpr std::size_t no_manifest = static_cast<std::size_t>(-1);

constexpr std::size_t find_manifest(std::span<const ManifestData> manifests, std::string_view key) {
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        if (manifests[i].key == key) {
            return i;
        }
    }
    return no_manifest;
}

constexpr bool is_command_permission(const ManifestData& manifest, std::string_view id) {
    for (std::string_view command : manifest.commands) {
        if (is_permission_id(id, allow_prefix, command) ||
            is_permission_id(id, deny_prefix, command)) {
            return true;
        }
    }
    return false;
}

constexpr bool is_permission(const ManifestData& manifest, std::string_view id) {
    for (const ScopeValueData& value : manifest.scope_values) {
        if (value.permission == id) {
            return true;
        }
    }
    return is_command_permission(manifest, id);
}

// A permission of the same manifest, or another manifest's key followed by ":default".
constexpr bool member_resolves(std::span<const ManifestData> manifests,
                               const ManifestData& manifest, std::string_view member) {
    if (member.ends_with(default_group_suffix)) {
        std::string_view other = member.substr(0, member.size() - default_group_suffix.size());
        return other != manifest.key && find_manifest(manifests, other) != no_manifest;
    }
    return is_permission(manifest, member);
}

// "KEY:default" or "KEY:PERMISSION"; permission identifiers hold no ":".
constexpr bool grant_source_resolves(std::span<const ManifestData> manifests,
                                     std::string_view source) {
    std::size_t colon = source.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::size_t manifest = find_manifest(manifests, source.substr(0, colon));
    std::string_view member = source.substr(colon + 1);
    return manifest != no_manifest &&
           (member == default_group_id || is_permission(manifests[manifest], member));
}

}  // namespace detail

constexpr TableFault find_table_fault(std::span<const ManifestData> manifests,
                                      std::span<const std::string_view> sources) {
    for (std::size_t m = 0; m < manifests.size(); ++m) {
        const ManifestData& manifest = manifests[m];
        for (std::size_t other = 0; other < m; ++other) {
            if (manifests[other].key == manifest.key) {
                return TableFault::duplicate_manifest;
            }
        }
        for (std::size_t c = 0; c < manifest.commands.size(); ++c) {
            if (!is_command_name(manifest.commands[c])) {
                return TableFault::bad_command_name;
            }
            for (std::size_t other = 0; other < c; ++other) {
                if (manifest.commands[other] == manifest.commands[c]) {
                    return TableFault::duplicate_command;
                }
            }
        }
        for (const ScopeValueData& value : manifest.scope_values) {
            if (detail::is_command_permission(manifest, value.permission)) {
                return TableFault::scope_shadows_command;
            }
        }
        for (std::string_view member : manifest.default_members) {
            if (!detail::member_resolves(manifests, manifest, member)) {
                return TableFault::unknown_group_member;
            }
        }
    }
    for (std::string_view source : sources) {
        if (!detail::grant_source_resolves(manifests, source)) {
            return TableFault::unknown_grant_source;
        }
    }
    return TableFault::none;
}

}  // namespace pelorin::access_tables
