// The shapes of the compiled-in access tables that generate_access_tables.cmake emits
// from access_tables.txt. Constant data only; access_tables.cpp builds the policy.
#pragma once

#include <span>
#include <string_view>

namespace pelorin::access_tables {

enum class ScopeList { allow, deny };

// One text member of a scope value (a JSON object).
struct ScopeMemberData {
    std::string_view name;
    std::string_view text;
};

// One value of a scope permission's allow or deny list.
struct ScopeValueData {
    std::string_view permission;
    ScopeList list;
    std::span<const ScopeMemberData> members;
};

struct ManifestData {
    std::string_view key;
    std::span<const std::string_view> commands;
    std::span<const std::string_view> default_members;
    std::span<const ScopeValueData> scope_values;
};

}  // namespace pelorin::access_tables
