// Scopes of a call: the values that the matching grants' scopes, and the plug-in's
// global scope, allow and deny, read into the type that the command declares. Each
// scope is read once per scope type and then served from the policy's scope caches.
// Thread-safe: runs under the policy's lock.
#pragma once

#include <memory>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "access/access_check.h"
#include "access/access_policy.h"
#include "access/command_key.h"
#include "base/function_ref.h"
#include "base/result.h"

namespace pelorin {

// The global-scope key of the application's own commands.
inline constexpr std::string_view application_global_scope_key = "__app-acl__";

template <class T>
struct ScopeValues {
    std::vector<T> allow;
    std::vector<T> deny;
};

template <class T>
struct CallScopes {
    ScopeValues<T> command;  // all matching grants' scopes together
    ScopeValues<T> global;   // empty when the plug-in has no global scope
};

template <class T>
using ScopeReader = FunctionRef<Result<T>(const nlohmann::json& value)>;

namespace detail {

template <class T>
Result<std::shared_ptr<const ScopeValues<T>>> read_scope(const ResolvedScope& scope,
                                                         ScopeReader<T> read) {
    auto values = std::make_shared<ScopeValues<T>>();
    for (auto [source, target] :
         {std::pair{&scope.allow, &values->allow}, std::pair{&scope.deny, &values->deny}}) {
        target->reserve(source->size());
        for (const nlohmann::json& value : *source) {
            Result<T> item = read(value);
            if (!item) {
                return std::unexpected(std::move(item.error()));
            }
            target->push_back(std::move(*item));
        }
    }
    return std::shared_ptr<const ScopeValues<T>>(std::move(values));
}

// The cached reading of `scope` under `key`, reading it on first use.
template <class T, class Cache, class Key>
Result<std::shared_ptr<const ScopeValues<T>>> cached_scope(Cache& cache, Key key,
                                                           const ResolvedScope& scope,
                                                           ScopeReader<T> read) {
    auto found = cache.find(key);
    if (found != cache.end()) {
        return std::static_pointer_cast<const ScopeValues<T>>(found->second);
    }
    auto values = read_scope<T>(scope, read);
    if (values) {
        cache.emplace(std::move(key), *values);
    }
    return values;
}

template <class T>
void append(ScopeValues<T>& into, const ScopeValues<T>& from) {
    into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
    into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

}  // namespace detail

// Command scope: the scopes of the matching grants that name a scope id, in grant order.
// Global scope: the entry of the plug-in name (of "__app-acl__" for an application
// command). A value that `read` rejects fails the call with its error.
template <class T>
[[nodiscard]] Result<CallScopes<T>> resolve_command_scope(const AccessPolicy& policy,
                                                          const MatchingGrants& grants,
                                                          const CommandKeyParts& command,
                                                          ScopeReader<T> read) {
    auto held = policy.lock();
    ScopeCaches& caches = policy.scope_caches(held);
    const std::type_index type(typeid(T));
    CallScopes<T> scopes;

    for (const CommandGrant* grant : grants) {
        if (!grant->scope_id) {
            continue;
        }
        const ResolvedScope& scope = policy.command_scopes().at(*grant->scope_id);
        auto values =
            detail::cached_scope<T>(caches.command, std::pair{*grant->scope_id, type}, scope, read);
        if (!values) {
            return std::unexpected(std::move(values.error()));
        }
        detail::append(scopes.command, **values);
    }

    const std::string_view global_key =
        command.kind == CommandKind::plugin ? command.plugin : application_global_scope_key;
    auto global = policy.global_scopes().find(global_key);
    if (global != policy.global_scopes().end()) {
        auto values = detail::cached_scope<T>(
            caches.global, std::pair{std::string(global_key), type}, global->second, read);
        if (!values) {
            return std::unexpected(std::move(values.error()));
        }
        scopes.global = **values;
    }
    return scopes;
}

}  // namespace pelorin
