// The compiled-in access tables, held against the tables as the product defines them:
// every manifest's commands, default group and granted keys, and the shape of every
// grant.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_check.h"
#include "config/access/access_tables.h"

namespace pelorin {
namespace {

using Names = std::vector<std::string_view>;

// Expected facts about one shipped manifest, in the order manifests() yields them. plugin is the
// text between "plugin:" and "|" in granted keys; the "core" row leaves it empty, so
// GrantedKeysOfEachCommandSet skips it. commands are snake_case names that dashed() turns into
// permission ids. default_members are kept in stored order because the default group is compared
// as a sequence.
struct ManifestRow {
    std::string_view key;
    std::string_view plugin;  // name in command keys; empty for "core"
    Names commands;           // byte order
    Names default_members;    // stored order
    Names granted;            // commands with a grant, byte order
};

// One row per manifest, listed in the byte order of their keys, as ManifestKeysInByteOrder
// demands. "core" sorts before "core:app" because it is a prefix of it, and "deep-link" falls
// between "core:window" and "notification". The 14 rows match the manifest count checked below.
const std::vector<ManifestRow>& manifest_rows() {
    // Commands across the rows add up to 199, with 79 for window alone. Granted lists add up to
    // 120, the key count the policy holds.
    static const std::vector<ManifestRow> rows = {
        {"autostart",
         "autostart",
         {"disable", "enable", "is_enabled"},
         {"allow-enable", "allow-disable", "allow-is-enabled"},
         {"disable", "enable", "is_enabled"}},
        {"core",
         "",
         {},
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"},
         {}},
        {"core:app",
         "app",
         {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
          "fetch_data_store_identifiers", "fetch_profile_identifiers", "identifier", "name",
          "register_listener", "remove_data_store", "remove_listener", "remove_profile",
          "set_app_theme", "set_dock_visibility", "shell_version", "supports_multiple_windows",
          "version"},
         {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
          "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
          "allow-supports-multiple-windows"},
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "shell_version", "supports_multiple_windows", "version"}},
        {"core:event",
         "event",
         {"emit", "emit_to", "listen", "unlisten"},
         {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"},
         {"emit", "emit_to", "listen", "unlisten"}},
        {"core:image",
         "image",
         {"from_bytes", "from_path", "new", "rgba", "size"},
         {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"},
         {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"core:menu",
         "menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"},
         {"allow-new",
          "allow-append",
          "allow-prepend",
          "allow-insert",
          "allow-remove",
          "allow-remove-at",
          "allow-items",
          "allow-get",
          "allow-popup",
          "allow-create-default",
          "allow-set-as-app-menu",
          "allow-set-as-window-menu",
          "allow-text",
          "allow-set-text",
          "allow-is-enabled",
          "allow-set-enabled",
          "allow-set-accelerator",
          "allow-set-as-windows-menu-for-nsapp",
          "allow-set-as-help-menu-for-nsapp",
          "allow-is-checked",
          "allow-set-checked",
          "allow-set-icon"},
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"core:path",
         "path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory", "resolve_external_bin"},
         {"allow-resolve-directory", "allow-resolve-external-bin", "allow-resolve",
          "allow-normalize", "allow-join", "allow-dirname", "allow-extname", "allow-basename",
          "allow-is-absolute"},
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory", "resolve_external_bin"}},
        {"core:resources", "resources", {"close"}, {"allow-close"}, {"close"}},
        {"core:tray",
         "tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
          "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
          "set_title", "set_tooltip", "set_visible", "show_menu"},
         {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
          "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
          "allow-set-icon-templated", "allow-set-native-icon", "allow-set-show-menu-on-left-click",
          "allow-set-show-menu-on-right-click", "allow-show-menu", "allow-set-icon-as-template",
          "allow-set-icon-with-as-template"},
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
          "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
          "set_title", "set_tooltip", "set_visible", "show_menu"}},
        {"core:webview",
         "webview",
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
          "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
          "set_webview_background_color", "set_webview_focus", "set_webview_position",
          "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
          "webview_position", "webview_show", "webview_size"},
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
          "allow-internal-toggle-devtools"},
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"core:window",
         "window",
         {"activity_name",
          "available_monitors",
          "center",
          "close",
          "create",
          "current_monitor",
          "cursor_position",
          "destroy",
          "get_all_windows",
          "hide",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "maximize",
          "minimize",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "request_user_attention",
          "scale_factor",
          "scene_identifier",
          "set_always_on_bottom",
          "set_always_on_top",
          "set_background_color",
          "set_badge_count",
          "set_badge_label",
          "set_closable",
          "set_content_protected",
          "set_cursor_grab",
          "set_cursor_icon",
          "set_cursor_position",
          "set_cursor_visible",
          "set_decorations",
          "set_effects",
          "set_enabled",
          "set_focus",
          "set_focusable",
          "set_fullscreen",
          "set_fullscreen_on_monitor",
          "set_icon",
          "set_ignore_cursor_events",
          "set_max_size",
          "set_maximizable",
          "set_min_size",
          "set_minimizable",
          "set_overlay_icon",
          "set_position",
          "set_progress_bar",
          "set_resizable",
          "set_shadow",
          "set_simple_fullscreen",
          "set_size",
          "set_size_constraints",
          "set_skip_taskbar",
          "set_theme",
          "set_title",
          "set_title_bar_style",
          "set_visible_on_all_workspaces",
          "show",
          "start_dragging",
          "start_resize_dragging",
          "theme",
          "title",
          "toggle_maximize",
          "unmaximize",
          "unminimize"},
         {"allow-get-all-windows",    "allow-scale-factor",
          "allow-inner-position",     "allow-outer-position",
          "allow-inner-size",         "allow-outer-size",
          "allow-is-fullscreen",      "allow-is-minimized",
          "allow-is-maximized",       "allow-is-focused",
          "allow-is-decorated",       "allow-is-resizable",
          "allow-is-maximizable",     "allow-is-minimizable",
          "allow-is-closable",        "allow-is-visible",
          "allow-is-enabled",         "allow-title",
          "allow-current-monitor",    "allow-primary-monitor",
          "allow-monitor-from-point", "allow-available-monitors",
          "allow-cursor-position",    "allow-theme",
          "allow-is-always-on-top",   "allow-activity-name",
          "allow-scene-identifier",   "allow-internal-toggle-maximize"},
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"}},
        {"deep-link",
         "deep-link",
         {"get_current", "is_registered", "register", "unregister"},
         {"allow-get-current"},
         {"get_current", "is_registered", "register"}},
        {"notification",
         "notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "remove_listener",
          "request_permission", "show"},
         {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
          "allow-register-action-types", "allow-register-listener", "allow-remove-listener",
          "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
          "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
          "allow-delete-channel", "allow-create-channel", "allow-permission-state"},
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "remove_listener",
          "request_permission", "show"}},
        {"opener",
         "opener",
         {"open_path", "open_url", "reveal_item_in_dir"},
         {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"},
         {}},
    };
    return rows;
}

// Builds a permission id from a prefix and a snake_case command by turning each underscore into a
// dash and copying every other byte unchanged. For example, dashed("allow-", "is_enabled") gives
// "allow-is-enabled". An empty command yields the prefix alone.
std::string dashed(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command) {
        id.push_back(c == '_' ? '-' : c);
    }
    return id;
}

// Built once on first use and shared by every test below, so all of them read the same policy
// instance. A test that needs a differently configured policy, such as the origin-pattern test,
// calls build_access_policy itself.
const AccessPolicy& shipped_policy() {
    static const AccessPolicy policy = build_access_policy();
    return policy;
}

TEST(AccessTables, CountsOfManifestsPermissionsKeysAndGrants) {
    const AccessPolicy& policy = shipped_policy();
    // Fourteen manifests, one for each manifest_rows entry.
    EXPECT_EQ(policy.manifests().size(), 14u);
    std::size_t permissions = 0;
    for (const auto& [key, manifest] : policy.manifests()) {
        permissions += manifest.permissions.size();
    }
    // An allow and a deny permission for each of the 199 commands, plus the opener's
    // allow-default-urls: 398 + 1 = 399.
    EXPECT_EQ(permissions, 399u);
    // 120 keys, the sum of every row's granted list, for example 28 for window and 17 for
    // notification.
    EXPECT_EQ(policy.allowed().size(), 120u);
    std::size_t grants = 0;
    std::size_t remote_grants = 0;
    for (const auto& [key, list] : policy.allowed()) {
        grants += list.size();
        // A grant counts as remote when its origin is not local; EveryGrantHasTheStandardShape
        // pairs each local grant with one remote grant.
        remote_grants += std::ranges::count_if(
            list, [](const CommandGrant& grant) { return !grant.origin.is_local(); });
    }
    // Each of the 120 keys holds one local and remote pair, and plugin:deep-link|get_current holds
    // a second pair. That gives 240 + 2 = 242 grants, half of them, 121, remote.
    EXPECT_EQ(grants, 242u);
    EXPECT_EQ(remote_grants, 121u);
    // The shipped tables carry no deny list, no scopes of either kind and no application command
    // manifest; a change that adds any of these must update these checks.
    EXPECT_TRUE(policy.denied().empty());
    EXPECT_TRUE(policy.command_scopes().empty());
    EXPECT_TRUE(policy.global_scopes().empty());
    EXPECT_FALSE(policy.application_command_manifest());
}

TEST(AccessTables, ManifestKeysInByteOrder) {
    // Keys are collected in the order manifests() iterates, so the comparison checks both which
    // keys exist and their order.
    Names keys;
    for (const auto& [key, manifest] : shipped_policy().manifests()) {
        keys.push_back(key);
    }
    Names expected;
    for (const ManifestRow& row : manifest_rows()) {
        expected.push_back(row.key);
    }
    EXPECT_EQ(keys, expected);
}

TEST(AccessTables, EveryManifestFollowsTheNamingRuleAndHasItsDefaultGroup) {
    for (const ManifestRow& row : manifest_rows()) {
        SCOPED_TRACE(std::string(row.key));
        const PermissionManifest& manifest = shipped_policy().manifests().at(std::string(row.key));

        // Every "allow-" before every "deny-", each half in command order; the opener's
        // scope permission sorts first.
        std::vector<std::string> expected_ids;
        // Only the opener has a scope-only permission. "allow-default-urls" sorts before
        // "allow-open-path" since 'd' precedes 'o', so it leads the list.
        if (row.key == "opener") {
            expected_ids.emplace_back("allow-default-urls");
        }
        for (std::string_view command : row.commands) {
            expected_ids.push_back(dashed("allow-", command));
        }
        for (std::string_view command : row.commands) {
            expected_ids.push_back(dashed("deny-", command));
        }
        std::vector<std::string> ids;
        for (const auto& [id, permission] : manifest.permissions) {
            ids.push_back(id);
            // Each permission is stored under its own identifier, and none carries a description,
            // platform list, version or deny scope.
            EXPECT_EQ(permission.identifier, id);
            EXPECT_FALSE(permission.description.has_value()) << id;
            EXPECT_FALSE(permission.platforms.has_value()) << id;
            EXPECT_FALSE(permission.version.has_value()) << id;
            EXPECT_FALSE(permission.scope_deny.has_value()) << id;
            // Only allow-default-urls may carry an allow scope;
            // OpenerScopePermissionAllowsFourUrlKinds checks its content.
            if (id != "allow-default-urls") {
                EXPECT_FALSE(permission.scope_allow.has_value()) << id;
            }
        }
        // Compared as sequences, so the manifest must hold exactly these ids in this order. For
        // autostart that is allow-disable, allow-enable, allow-is-enabled, deny-disable,
        // deny-enable, deny-is-enabled.
        EXPECT_EQ(ids, expected_ids);

        // Each allow permission lists its one command as allowed and denies nothing, and each deny
        // permission does the reverse. The command keeps its underscores here, while the id uses
        // dashes.
        for (std::string_view command : row.commands) {
            const CommandPermission& allow = manifest.permissions.at(dashed("allow-", command));
            EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{std::string(command)});
            EXPECT_TRUE(allow.denied_commands.empty());
            const CommandPermission& deny = manifest.permissions.at(dashed("deny-", command));
            EXPECT_TRUE(deny.allowed_commands.empty());
            EXPECT_EQ(deny.denied_commands, std::vector<std::string>{std::string(command)});
        }

        // Every manifest's default group is named "default" and has an empty description. Its
        // members are compared in stored order, so reordering them in the tables fails the test
        // even when the set of members is unchanged.
        EXPECT_EQ(manifest.default_group.identifier, "default");
        EXPECT_EQ(manifest.default_group.description, "");
        EXPECT_EQ(
            Names(manifest.default_group.members.begin(), manifest.default_group.members.end()),
            row.default_members);
        // No manifest defines named groups besides the default one, and none has a global scope
        // schema.
        EXPECT_TRUE(manifest.groups.empty());
        EXPECT_FALSE(manifest.global_scope_schema.has_value());
    }
}

// Rebuilds each set's expected keys from plugin and granted, in the byte order of granted, and
// compares them as a sequence with what granted_command_keys returns. The core row is skipped
// because no command key names it.
TEST(AccessTables, GrantedKeysOfEachCommandSet) {
    std::size_t total = 0;
    for (const ManifestRow& row : manifest_rows()) {
        if (row.plugin.empty()) {
            continue;
        }
        SCOPED_TRACE(std::string(row.key));
        std::vector<std::string> expected;
        for (std::string_view command : row.granted) {
            expected.push_back("plugin:" + std::string(row.plugin) + "|" + std::string(command));
        }
        std::vector<std::string> keys;
        // The returned keys are copied into strings so they compare directly with the expected
        // strings.
        for (std::string_view key : granted_command_keys(shipped_policy(), row.plugin)) {
            keys.emplace_back(key);
        }
        EXPECT_EQ(keys, expected);
        total += keys.size();
    }
    // Together with the 120 keys checked against allowed().size(), this total leaves no granted
    // key outside the rows' plugins.
    EXPECT_EQ(total, 120u);
}

// Every granted key holds local then remote, each for the window "main" only, with no
// web-view pattern and no scope; "plugin:deep-link|get_current" holds that pair twice.
TEST(AccessTables, EveryGrantHasTheStandardShape) {
    for (const auto& [key, grants] : shipped_policy().allowed()) {
        SCOPED_TRACE(key);
        // Grants come in local, remote pairs. The deep-link get_current key holds four (local,
        // remote, local, remote), and every other key holds two.
        std::size_t pairs = key == "plugin:deep-link|get_current" ? 2 : 1;
        // ASSERT ends the test here, so a wrong count is reported once instead of as a cascade of
        // shape failures.
        ASSERT_EQ(grants.size(), 2 * pairs);
        for (std::size_t i = 0; i < grants.size(); ++i) {
            const CommandGrant& grant = grants[i];
            // Even positions must be local and odd ones remote.
            EXPECT_EQ(grant.origin.is_local(), i % 2 == 0);
            // A grant whose origin exposes a pattern is checked against the web app's pattern; a
            // grant with no pattern skips this check.
            if (const OriginPattern* pattern = grant.origin.pattern(); pattern != nullptr) {
                EXPECT_EQ(pattern->source(), web_app_origin_pattern());
            }
            // Every grant is limited to the single window pattern "main", with no web-view pattern
            // and no scope id.
            ASSERT_EQ(grant.window_patterns.size(), 1u);
            EXPECT_EQ(grant.window_patterns[0].source(), "main");
            EXPECT_TRUE(grant.webview_patterns.empty());
            EXPECT_FALSE(grant.scope_id.has_value());
        }
    }
}

TEST(AccessTables, WebAppOriginPatternIsTheConfiguredOriginWithEveryPath) {
    EXPECT_EQ(web_app_origin_pattern(), std::string(PELORIN_APP_URL) + "/*");
}

TEST(AccessTables, AnOriginPatternThatDoesNotCompileFailsTheBuild) {
    // Each text is a malformed origin pattern: a port above 65535, an unclosed bracket in the
    // host, and an unclosed parenthesis in the path. The overload that takes a pattern text must
    // report failure through an empty result.
    for (std::string_view text :
         {"https://app.pelorin.nl:99999/*", "https://[app/*", "https://app.pelorin.nl/(unclosed"}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(build_access_policy(text).has_value());
    }
}

TEST(AccessTables, OpenerScopePermissionAllowsFourUrlKinds) {
    // The permission allows and denies no command, so its only effect is the allow scope checked
    // below.
    const PermissionManifest& opener = shipped_policy().manifests().at("opener");
    const CommandPermission& urls = opener.permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.allowed_commands.empty());
    EXPECT_TRUE(urls.denied_commands.empty());
    ASSERT_TRUE(urls.scope_allow.has_value());
    const std::vector<nlohmann::json> expected = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    // Compared as a vector, so the order mailto, tel, http, https is part of what is checked.
    EXPECT_EQ(*urls.scope_allow, expected);
    EXPECT_FALSE(urls.scope_deny.has_value());
}

// A permission is known by its manifest together with its identifier.
TEST(AccessTables, PermissionLookupsAreScopedToTheirManifest) {
    // allows names the commands a found permission must allow; an empty list instead requires that
    // the manifest has no such id.
    struct Row {
        std::string_view manifest;
        std::string_view permission;
        std::vector<std::string> allows;  // empty: no such permission
    };
    // The same id under different manifests resolves separately, for example allow-new to the
    // image, menu and tray permissions of their own command. "core" has no commands and so no
    // allow-name. The underscore form of allow-supports-multiple-windows is absent because ids are
    // dashed.
    const std::array rows = {
        Row{"core", "allow-name", {}},
        Row{"core:app", "allow-name", {"name"}},
        Row{"core:image", "allow-new", {"new"}},
        Row{"core:menu", "allow-new", {"new"}},
        Row{"core:tray", "allow-new", {"new"}},
        Row{"core:menu", "allow-set-icon", {"set_icon"}},
        Row{"core:tray", "allow-set-icon", {"set_icon"}},
        Row{"core:window", "allow-title", {"title"}},
        Row{"core:window", "allow-set-title", {"set_title"}},
        Row{"core:window", "allow-set-fullscreen-on-monitor", {"set_fullscreen_on_monitor"}},
        Row{"core:app", "allow-supports-multiple-windows", {"supports_multiple_windows"}},
        Row{"core:app", "allow-supports_multiple_windows", {}},
        Row{"opener", "allow-open-url", {"open_url"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.manifest) + " " + std::string(row.permission));
        const auto& permissions =
            shipped_policy().manifests().at(std::string(row.manifest)).permissions;
        auto found = permissions.find(row.permission);
        if (row.allows.empty()) {
            EXPECT_EQ(found, permissions.end());
        } else {
            // ASSERT stops the test when a wanted permission is missing, so found is never
            // dereferenced at end().
            ASSERT_NE(found, permissions.end());
            EXPECT_EQ(found->second.allowed_commands, row.allows);
        }
    }
}

}  // namespace
}  // namespace pelorin
