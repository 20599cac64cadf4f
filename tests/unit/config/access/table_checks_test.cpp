// The consistency checks that guard the compiled-in tables, on small tables with one
// fault each.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "config/access/table_checks.h"

namespace pelorin::access_tables {
namespace {

// Runs find_table_fault on one consistent set of manifests and grant sources and on variants that
// each break one rule, and expects a specific TableFault for each. The consistent set is checked
// twice: at compile time by static_assert, so find_table_fault must stay usable in a constant
// expression, and again as the first row of the table-driven test. The variants reuse the
// consistent arrays wherever they can, so only the one broken part differs from a fault-free
// table.
constexpr std::string_view commands[] = {"get", "set_title"};
// The consistent table accepts these member names. The variant further down with "allow-set_title"
// must fail, so a member spells a command such as set_title with dashes.
constexpr std::string_view defaults[] = {"allow-get", "allow-set-title", "deny-get"};
constexpr ScopeMemberData url_member[] = {{"url", "https://*"}};
// good_sources lists "core:set:allow-urls" and is fault-free, so a grant source may name a scope
// as well as a permission.
constexpr ScopeValueData scopes[] = {{"allow-urls", ScopeList::allow, url_member}};
// The "core" manifest has no commands and no scopes. Its group lists a group of another manifest
// by its full "manifest:name" form.
constexpr std::string_view core_defaults[] = {"core:set:default"};
// Each source is a manifest name, a colon and a permission, scope or group of that manifest.
// "core:default" reaches the group declared on the "core" manifest.
constexpr std::string_view good_sources[] = {"core:default", "core:set:allow-set-title",
                                             "core:set:allow-urls", "core:set:deny-get"};

// The aggregate order, as the variants below also fill it, is name, commands, group members and
// scopes. An empty {} leaves a part empty.
constexpr ManifestData good[] = {
    {"core", {}, core_defaults, {}},
    {"core:set", commands, defaults, scopes},
};

// Each array from here to shadowing_scope breaks exactly one rule and is wrapped in one faulty
// manifest below. For example, "Set" has an upper-case letter, and "get" listed twice is a
// duplicate command, not a naming fault.
constexpr std::string_view upper_case[] = {"get", "Set"};
constexpr std::string_view doubled[] = {"get", "get"};
constexpr std::string_view dashed[] = {"set-title"};
constexpr std::string_view trailing_underscore[] = {"get_"};
constexpr std::string_view double_underscore[] = {"set__title"};
constexpr std::string_view underscore_member[] = {"allow-set_title"};
constexpr std::string_view unknown_member[] = {"allow-put"};
// A group that names itself is reported as unknown_group_member, the same fault as a member that
// matches nothing.
constexpr std::string_view self_member[] = {"core:set:default"};
// This names a manifest that does not exist in its table, and it is reported as
// unknown_group_member rather than a separate fault.
constexpr std::string_view missing_manifest_member[] = {"core:nothing:default"};
// The scope takes the name "allow-get", which the command get already yields, so the check must
// report scope_shadows_command.
constexpr ScopeValueData shadowing_scope[] = {{"allow-get", ScopeList::allow, url_member}};

// Two manifests with the same name are a duplicate_manifest fault even when their contents are
// identical.
constexpr ManifestData twice[] = {{"core:set", commands, {}, {}}, {"core:set", commands, {}, {}}};
constexpr ManifestData with_upper_case[] = {{"core:set", upper_case, {}, {}}};
constexpr ManifestData with_doubled[] = {{"core:set", doubled, {}, {}}};
constexpr ManifestData with_dashed[] = {{"core:set", dashed, {}, {}}};
constexpr ManifestData with_trailing[] = {{"core:set", trailing_underscore, {}, {}}};
constexpr ManifestData with_double[] = {{"core:set", double_underscore, {}, {}}};
constexpr ManifestData with_shadowing[] = {{"core:set", commands, {}, shadowing_scope}};
constexpr ManifestData with_underscore_member[] = {{"core:set", commands, underscore_member, {}}};
constexpr ManifestData with_unknown_member[] = {{"core:set", commands, unknown_member, {}}};
constexpr ManifestData with_self_member[] = {{"core:set", commands, self_member, {}}};
constexpr ManifestData with_missing_manifest[] = {{"core", {}, missing_manifest_member, {}}};

// Each source list below is paired with the consistent manifests, so the bad source is the only
// fault that can be found.
constexpr std::string_view source_without_colon[] = {"default"};
constexpr std::string_view source_unknown_manifest[] = {"core:other:default"};
constexpr std::string_view source_unknown_permission[] = {"core:set:allow-put"};
// Here the prefix is "core:set" and the rest is "core:default". A group of one manifest may not be
// reached through another manifest's prefix.
constexpr std::string_view source_group_of_other[] = {"core:set:core:default"};

static_assert(find_table_fault(good, good_sources) == TableFault::none);

// One case of the table. The spans view the static constexpr arrays above, so they stay valid for
// the whole test. An empty {} gives an empty span.
struct Row {
    std::string_view name;
    std::span<const ManifestData> manifests;
    std::span<const std::string_view> sources;
    TableFault expected;
};

TEST(TableChecks, FindsEachKindOfFault) {
    // Rows that test manifest faults pass no sources, so no grant-source check can report first.
    const std::array rows = {
        Row{"consistent", good, good_sources, TableFault::none},
        Row{"manifest twice", twice, {}, TableFault::duplicate_manifest},
        Row{"upper case", with_upper_case, {}, TableFault::bad_command_name},
        Row{"dash in a command", with_dashed, {}, TableFault::bad_command_name},
        Row{"trailing underscore", with_trailing, {}, TableFault::bad_command_name},
        Row{"double underscore", with_double, {}, TableFault::bad_command_name},
        Row{"command twice", with_doubled, {}, TableFault::duplicate_command},
        Row{"scope named like a command", with_shadowing, {}, TableFault::scope_shadows_command},
        Row{"member with underscore", with_underscore_member, {}, TableFault::unknown_group_member},
        Row{"member of no command", with_unknown_member, {}, TableFault::unknown_group_member},
        Row{"group naming itself", with_self_member, {}, TableFault::unknown_group_member},
        Row{"group of a missing manifest",
            with_missing_manifest,
            {},
            TableFault::unknown_group_member},
        Row{"source without manifest", good, source_without_colon,
            TableFault::unknown_grant_source},
        Row{"source of a missing manifest", good, source_unknown_manifest,
            TableFault::unknown_grant_source},
        Row{"source of a missing permission", good, source_unknown_permission,
            TableFault::unknown_grant_source},
        Row{"source naming a group through another", good, source_group_of_other,
            TableFault::unknown_grant_source},
    };
    for (const Row& row : rows) {
        // The row name is added to any failure message, since the loop's expectations are
        // otherwise indistinguishable.
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(find_table_fault(row.manifests, row.sources), row.expected);
    }
}

}  // namespace
}  // namespace pelorin::access_tables
