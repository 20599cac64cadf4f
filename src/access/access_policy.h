// The access policy: which page commands may run for which pages, and the permission
// manifests that document where those grants come from. Built once at start-up, then
// only read; the maps never change afterwards, only the scope caches fill.
// Thread-safe: every reader takes the policy's lock (see lock()).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/label_pattern.h"
#include "url/origin_pattern.h"

namespace pelorin {

// Every text-keyed map of the policy. std::string compares its bytes as unsigned char,
// so keys sort byte-wise, a prefix before its extensions; std::less<> lets lookups take
// a string_view without building a string.
template <class Value>
using TextMap = std::map<std::string, Value, std::less<>>;

struct CommandPermission {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::string> description;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;  // positive when present
};

// Members are permission identifiers of the same manifest, or another manifest's key
// followed by ":default" for that manifest's default group.
struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

struct PermissionManifest {
    PermissionGroup default_group;
    TextMap<CommandPermission> permissions;
    TextMap<PermissionGroup> groups;
    std::optional<nlohmann::json> global_scope_schema;
};

// The kind of page a grant holds for: the shell's own local pages, or remote pages
// whose address matches a pattern.
class CallerOrigin {
public:
    static CallerOrigin local() { return CallerOrigin(std::nullopt); }
    static CallerOrigin remote(OriginPattern pattern) { return CallerOrigin(std::move(pattern)); }

    bool is_local() const { return !m_pattern.has_value(); }
    // The pattern of a remote origin; nullptr for local.
    const OriginPattern* pattern() const { return m_pattern ? &*m_pattern : nullptr; }

private:
    explicit CallerOrigin(std::optional<OriginPattern> pattern) : m_pattern(std::move(pattern)) {}
    std::optional<OriginPattern> m_pattern;
};

struct CommandGrant {
    std::optional<std::uint64_t> scope_id;
    std::vector<LabelPattern> window_patterns;
    std::vector<LabelPattern> webview_patterns;
    CallerOrigin origin;
};

// The values a scope allows and denies.
struct ResolvedScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// Deserialised scope values, kept once per scope id (and per global-scope key) and per
// scope type, because each command reads its scope into a type of its own.
struct ScopeCaches {
    std::map<std::pair<std::uint64_t, std::type_index>, std::shared_ptr<const void>> command;
    std::map<std::pair<std::string, std::type_index>, std::shared_ptr<const void>> global;
};

class AccessPolicy {
public:
    using ManifestMap = TextMap<PermissionManifest>;
    using GrantTable = TextMap<std::vector<CommandGrant>>;
    using CommandScopeMap = std::map<std::uint64_t, ResolvedScope>;
    using GlobalScopeMap = TextMap<ResolvedScope>;

    struct Tables {
        ManifestMap manifests;
        GrantTable allowed;
        GrantTable denied;
        CommandScopeMap command_scopes;
        GlobalScopeMap global_scopes;
        bool application_command_manifest = false;
    };

    AccessPolicy();  // grants nothing
    // Every scope id that a grant names must exist in the command scopes.
    explicit AccessPolicy(Tables tables);
    AccessPolicy(AccessPolicy&&) noexcept;
    AccessPolicy& operator=(AccessPolicy&&) noexcept;
    AccessPolicy(const AccessPolicy&) = delete;
    AccessPolicy& operator=(const AccessPolicy&) = delete;
    ~AccessPolicy();

    const ManifestMap& manifests() const { return m_tables.manifests; }
    const GrantTable& allowed() const { return m_tables.allowed; }
    const GrantTable& denied() const { return m_tables.denied; }
    const CommandScopeMap& command_scopes() const { return m_tables.command_scopes; }
    const GlobalScopeMap& global_scopes() const { return m_tables.global_scopes; }
    bool application_command_manifest() const { return m_tables.application_command_manifest; }

    // The policy's lock. Lock order: this lock first, then a window's lock; the plug-in
    // registry's lock only after this one is released.
    [[nodiscard]] std::unique_lock<std::mutex> lock() const;
    // The scope caches; the caller proves that it holds the policy's lock.
    ScopeCaches& scope_caches(const std::unique_lock<std::mutex>& held) const;

private:
    struct Shared;

    Tables m_tables;
    std::unique_ptr<Shared> m_shared;  // on the heap so that the policy can move
};

}  // namespace pelorin
