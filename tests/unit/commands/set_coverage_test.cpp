// Every command set against its access table: the set's rows are exactly the commands
// it serves, and every command that the grants open to the page either has a row or is
// one that the set deliberately leaves unknown (answered "Command NAME not found").
// One row per set that is served as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_commands.h"
#include "commands/autostart_commands.h"
#include "commands/deep_link_commands.h"
#include "commands/event_commands.h"
#include "commands/image_commands.h"
#include "commands/menu_commands.h"
#include "commands/notification_commands.h"
#include "commands/path_commands.h"
#include "commands/resources_commands.h"
#include "commands/tray_commands.h"
#include "commands/webview_commands.h"
#include "commands/window_commands.h"
#include "config/access/access_tables.h"

namespace pelorin::commands {
namespace {

using Names = std::set<std::string>;

// One command set under test: how to build its table, and the two name lists that the table and
// the shipped grants are held against. served and not_served must stay disjoint, and together they
// must cover every command the grants open for plugin.
struct SetRow {
    std::string_view plugin;              // the set's name in command keys
    std::function<CommandTable()> table;  // the set's rows
    Names served;                         // the commands the set serves
    Names not_served;                     // granted, but unknown to the set on purpose
};

// Gives the deep-link and autostart factories the shared const environment their signatures take,
// built by Environment::from on empty input.
std::shared_ptr<const desktop::Environment> no_environment() {
    return std::make_shared<const desktop::Environment>(desktop::Environment::from({}));
}

// Rows are built once on the first call, as a function-local static, and every later call shares
// them. table stays a factory, so each run of the test builds a fresh CommandTable. The deep-link
// and autostart rows wrap their factories in lambdas because those factories take an environment.
// The other factories are stored as they are and called with no arguments.
const std::vector<SetRow>& set_rows() {
    static const std::vector<SetRow> rows = {
        {"app",
         make_app_commands,
         {"name", "version", "identifier", "shell_version", "bundle_type",
          "supports_multiple_windows"},
         {"register_listener", "remove_listener"}},
        {"event", make_event_commands, {"listen", "unlisten", "emit", "emit_to"}, {}},
        {"image", make_image_commands, {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
        {"path",
         make_path_commands,
         {"resolve_directory", "resolve_external_bin", "resolve", "normalize", "join", "dirname",
          "extname", "basename", "is_absolute"},
         {}},
        {"resources", make_resources_commands, {"close"}, {}},
        {"window",
         make_window_commands,
         {"get_all_windows",    "scale_factor",
          "inner_position",     "outer_position",
          "inner_size",         "outer_size",
          "is_fullscreen",      "is_minimized",
          "is_maximized",       "is_focused",
          "is_decorated",       "is_resizable",
          "is_maximizable",     "is_minimizable",
          "is_closable",        "is_visible",
          "is_enabled",         "title",
          "current_monitor",    "primary_monitor",
          "monitor_from_point", "available_monitors",
          "cursor_position",    "theme",
          "is_always_on_top",   "internal_toggle_maximize"},
         {"activity_name", "scene_identifier"}},
        {"webview",
         make_webview_commands,
         {"get_all_webviews", "webview_position", "webview_size"},
         {"internal_toggle_devtools"}},
        {"menu",
         make_menu_commands,
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp",
          "is_checked",
          "set_checked",
          "set_icon"},
         {}},
        {"tray",
         make_tray_commands,
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
          "set_visible", "set_temp_dir_path", "set_icon_templated", "set_native_icon",
          "set_show_menu_on_left_click", "set_show_menu_on_right_click", "show_menu",
          "set_icon_as_template", "set_icon_with_as_template"},
         {}},
        {"deep-link",
         [] { return make_deep_link_commands(no_environment()); },
         {"get_current", "is_registered", "register", "unregister"},
         {}},
        {"autostart",
         [] { return make_autostart_commands(no_environment()); },
         {"enable", "is_enabled", "disable"},
         {}},
        {"notification",
         make_notification_commands,
         {"notify", "request_permission", "is_permission_granted", "register_action_types",
          "remove_active", "register_listener", "remove_listener"},
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "list_channels", "permission_state", "show"}},
    };
    return rows;
}

// The commands of the set that the grants open to the page.
Names granted_commands(const AccessPolicy& policy, std::string_view plugin) {
    // The plugin name is framed by "plugin:" and "|", so "window" yields "plugin:window|" and the
    // key "plugin:window|title" gives "title". The trailing bar keeps a set from matching keys of
    // another plugin whose name starts with the same text.
    const std::string prefix = "plugin:" + std::string(plugin) + "|";
    Names granted;
    for (const auto& [key, grants] : policy.allowed()) {
        // A key whose grant list is empty opens nothing to the page, so it is left out. The result
        // is ordered by the std::set, not by the policy's order.
        if (key.starts_with(prefix) && !grants.empty()) {
            granted.insert(key.substr(prefix.size()));
        }
    }
    return granted;
}

TEST(CommandSetCoverage, RowsAreTheServedCommandsAndCoverEveryGrant) {
    const AccessPolicy policy = build_access_policy();
    for (const SetRow& row : set_rows()) {
        SCOPED_TRACE(row.plugin);
        // names() may list a command twice. Copying into a set collapses duplicates, so a size
        // mismatch, such as three names with one repeated giving a set of two, is where a double
        // row shows.
        const std::vector<std::string> listed = row.table().names();
        const Names rows(listed.begin(), listed.end());
        EXPECT_EQ(rows.size(), listed.size()) << "a command has two rows";
        // Set equality ignores order: the table must serve exactly the names in served, no more
        // and no fewer.
        EXPECT_EQ(rows, row.served);

        const Names granted = granted_commands(policy, row.plugin);
        // An empty result means the plugin string matches no granted key, which would make the
        // loops below pass without checking anything.
        EXPECT_FALSE(granted.empty()) << "no grant names the set";
        for (const std::string& command : granted) {
            SCOPED_TRACE(command);
            // For notification, the 7 served commands plus the 10 in not_served account for all 17
            // granted commands.
            EXPECT_TRUE(rows.contains(command) || row.not_served.contains(command))
                << "granted, but neither served nor deliberately unknown";
        }
        // not_served must stay disjoint from the rows and a subset of the grants, so a stale entry
        // fails once the set starts serving the command or its grant disappears.
        for (const std::string& command : row.not_served) {
            SCOPED_TRACE(command);
            EXPECT_FALSE(rows.contains(command)) << "listed as unknown, but the set serves it";
            EXPECT_TRUE(granted.contains(command)) << "listed as unknown, but not granted";
        }
    }
}

}  // namespace
}  // namespace pelorin::commands
