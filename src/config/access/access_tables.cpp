/*
 * Turns the generated constant tables into an AccessPolicy. Each manifest becomes a
 * PermissionManifest holding an allow and a deny permission per command, plus its scope
 * permissions. Every grant source is expanded through default groups into the command keys it
 * allows, and each key gets grants for the window label granted_window_label. The static_assert
 * checks the names while this file compiles, so the run-time failures left are deep group nesting
 * and patterns that do not compile.
 */
#include "config/access/access_tables.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/command_key.h"
#include "access/permission_naming.h"
#include "access_table_data.h"  // generated from access_tables.txt
#include "config/access/table_checks.h"
#include "url/label_pattern.h"
#include "url/origin_pattern.h"

namespace pelorin {
namespace access_tables {
namespace {

// Evaluated by the compiler over the generated arrays, so at run time every grant source holds a
// colon and names an existing manifest and member.
static_assert(find_table_fault(manifest_data, grant_sources) == TableFault::none,
              "access_tables.txt names a permission, group or manifest that does not exist, "
              "or repeats one (find_table_fault tells which)");

// ---- Building the policy ----

CommandPermission command_permission(std::string id, std::vector<std::string> allowed,
                                     std::vector<std::string> denied) {
    CommandPermission permission;
    permission.identifier = std::move(id);
    permission.allowed_commands = std::move(allowed);
    permission.denied_commands = std::move(denied);
    return permission;
}

nlohmann::json scope_value(const ScopeValueData& data) {
    nlohmann::json value = nlohmann::json::object();
    for (const ScopeMemberData& member : data.members) {
        value[std::string(member.name)] = std::string(member.text);
    }
    return value;
}

PermissionManifest build_manifest(const ManifestData& data) {
    PermissionManifest manifest;
    // Each command yields two single-command permissions, one listing it as allowed and one as
    // denied, keyed by the identifiers from permission_naming.
    for (std::string_view command : data.commands) {
        std::string name(command);
        std::string allow = allow_permission_id(command);
        std::string deny = deny_permission_id(command);
        manifest.permissions.emplace(allow, command_permission(allow, {name}, {}));
        manifest.permissions.emplace(deny, command_permission(deny, {}, {name}));
    }
    // The first scope value for a name creates the permission with no commands and sets its
    // identifier; later values add to it. The table checks forbid naming a scope permission like a
    // command permission, so none lands on those built above.
    for (const ScopeValueData& value : data.scope_values) {
        auto [entry, added] = manifest.permissions.try_emplace(std::string(value.permission));
        CommandPermission& permission = entry->second;
        if (added) {
            permission.identifier = entry->first;
        }
        auto& list =
            value.list == ScopeList::allow ? permission.scope_allow : permission.scope_deny;
        if (!list) {
            list.emplace();
        }
        list->push_back(scope_value(value));
    }
    manifest.default_group.identifier = std::string(default_group_id);
    manifest.default_group.members.assign(data.default_members.begin(), data.default_members.end());
    return manifest;
}

// Guards against a group that (through other groups) names itself.
constexpr int max_group_depth = 4;

// Appends the command key of every command that `member` of `manifest_key` allows.
Status collect_allowed_keys(const AccessPolicy::ManifestMap& manifests,
                            std::string_view manifest_key, std::string_view member,
                            std::vector<std::string>& keys, int depth = 0) {
    // The grant source itself runs at depth 0 and each nested group adds one, so a call at depth 5
    // fails; this also ends a cycle between manifests, which the table checks do not rule out.
    auto manifest = manifests.find(manifest_key);
    if (manifest == manifests.end() || depth > max_group_depth) {
        return failf("the access tables name an unknown manifest or a group cycle at \"{}\"",
                     manifest_key);
    }
    // A default group's entries are either "KEY:default", continuing in that manifest's default
    // group, or a permission of the current manifest.
    if (member == default_group_id) {
        for (const std::string& entry : manifest->second.default_group.members) {
            Status status =
                std::string_view(entry).ends_with(default_group_suffix)
                    ? collect_allowed_keys(manifests,
                                           std::string_view(entry).substr(
                                               0, entry.size() - default_group_suffix.size()),
                                           default_group_id, keys, depth + 1)
                    : collect_allowed_keys(manifests, manifest_key, entry, keys, depth + 1);
            if (!status) {
                return status;
            }
        }
        return {};
    }
    // Only allowed_commands yield keys: a deny permission or a pure scope permission adds nothing
    // and still succeeds.
    auto permission = manifest->second.permissions.find(member);
    if (permission == manifest->second.permissions.end()) {
        return failf("the access tables name an unknown permission \"{}:{}\"", manifest_key,
                     member);
    }
    for (const std::string& command : permission->second.allowed_commands) {
        // A command reached twice adds its key twice, and build_access_policy then gives it two
        // pairs of grants.
        keys.push_back(make_command_key(plugin_name_of_manifest(manifest_key), command));
    }
    return {};
}

// A grant for the window "main", local or (with a pattern) remote. The compiled origin
// pattern is shared by every remote grant: a copy shares it by reference, and compiling
// the same text 121 times would cost start-up milliseconds for no difference.
Result<CommandGrant> window_grant(const std::optional<OriginPattern>& origin_pattern) {
    // Compiled anew for each grant; only the origin pattern is shared.
    auto window = compile_label_pattern(granted_window_label);
    if (!window) {
        return std::unexpected(std::move(window.error()));
    }
    return CommandGrant{
        std::nullopt,
        {std::move(*window)},
        {},
        origin_pattern ? CallerOrigin::remote(*origin_pattern) : CallerOrigin::local()};
}

}  // namespace
}  // namespace access_tables

std::string_view web_app_origin_pattern() {
    // Joined at compile time from the configured application URL; the static_assert below keeps it
    // an https origin without a trailing slash, so exactly one "/" precedes the "*".
    static constexpr std::string_view pattern = PELORIN_APP_URL "/*";
    static_assert(std::string_view(PELORIN_APP_URL).starts_with("https://") &&
                      !std::string_view(PELORIN_APP_URL).ends_with("/"),
                  "PELORIN_APP_URL is the web application's origin: https, a host, no path");
    return pattern;
}

Result<AccessPolicy> build_access_policy(std::string_view origin_pattern) {
    using namespace access_tables;
    AccessPolicy::Tables tables;
    for (const ManifestData& data : manifest_data) {
        tables.manifests.emplace(std::string(data.key), build_manifest(data));
    }

    // One pair of grants per command key for every source that allows the command.
    std::map<std::string, int, std::less<>> pairs_per_key;
    for (std::string_view source : grant_sources) {
        // The manifest key is what comes before the last colon, and the member (a permission or
        // "default") is what comes after it.
        std::size_t colon = source.rfind(':');
        std::vector<std::string> keys;
        Status collected = collect_allowed_keys(tables.manifests, source.substr(0, colon),
                                                source.substr(colon + 1), keys);
        if (!collected) {
            return std::unexpected(std::move(collected.error()));
        }
        for (std::string& key : keys) {
            // std::map keeps one count per key, in sorted order.
            ++pairs_per_key[std::move(key)];
        }
    }

    auto web_app = parse_origin_pattern(origin_pattern);
    if (!web_app) {
        return std::unexpected(std::move(web_app.error()));
    }
    const std::optional<OriginPattern> local;
    const std::optional<OriginPattern> remote(std::move(*web_app));
    for (const auto& [key, pairs] : pairs_per_key) {
        std::vector<CommandGrant> grants;
        // Each pair is a local grant then a remote one: a key reached by two sources gets local,
        // remote, local, remote.
        grants.reserve(static_cast<std::size_t>(pairs) * 2);
        for (int pair = 0; pair < pairs; ++pair) {
            for (const std::optional<OriginPattern>* origin : {&local, &remote}) {
                auto grant = window_grant(*origin);
                if (!grant) {
                    return std::unexpected(std::move(grant.error()));
                }
                grants.push_back(std::move(*grant));
            }
        }
        tables.allowed.emplace(key, std::move(grants));
    }
    return AccessPolicy(std::move(tables));
}

AccessPolicy build_access_policy() {
    // A failure here comes from the compiled-in tables or URL, never from input, so it throws
    // instead of returning.
    auto policy = build_access_policy(web_app_origin_pattern());
    if (!policy) {
        throw std::runtime_error("the compiled-in access policy does not build: " +
                                 policy.error().message);
    }
    return std::move(*policy);
}

}  // namespace pelorin
