// The order in which the menu and tray sets answer a call: the arguments are read
// first, so a bad argument is the answer even when the rid names nothing; then a kind
// outside the command's list; only then are things looked up. Run without a window:
// a menu command that gets as far as its lookup answers "webview not found" (the
// calling web view's table is the first thing it looks up), a tray command "The
// resource id 7 is invalid." (the application's table is empty).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "app/application.h"
#include "commands/menu_commands.h"
#include "commands/tray_commands.h"

namespace pelorin::commands {
namespace {

using Json = nlohmann::json;

// These answers show that a row got past its argument and kind checks and reached its lookup.
// kNoTray names rid 7 because every tray row below uses that rid.
constexpr std::string_view kNoWebview = "webview not found";
constexpr std::string_view kNoTray = "The resource id 7 is invalid.";
// This is the error for an icon value that fits none of the image forms. It is shared by the menu
// and the tray set_icon rows.
constexpr std::string_view kNoShape =
    "data did not match any accepted image shape (a file path, an array of encoded image "
    "bytes, an image resource id, or an object with rgba, width and height)";

// The 56 names a page may give as a native icon.
constexpr std::array<std::string_view, 56> kNativeIconNames = {"Add",
                                                               "Advanced",
                                                               "Bluetooth",
                                                               "Bookmarks",
                                                               "Caution",
                                                               "ColorPanel",
                                                               "ColumnView",
                                                               "Computer",
                                                               "EnterFullScreen",
                                                               "Everyone",
                                                               "ExitFullScreen",
                                                               "FlowView",
                                                               "Folder",
                                                               "FolderBurnable",
                                                               "FolderSmart",
                                                               "FollowLinkFreestanding",
                                                               "FontPanel",
                                                               "GoLeft",
                                                               "GoRight",
                                                               "Home",
                                                               "IChatTheater",
                                                               "IconView",
                                                               "Info",
                                                               "InvalidDataFreestanding",
                                                               "LeftFacingTriangle",
                                                               "ListView",
                                                               "LockLocked",
                                                               "LockUnlocked",
                                                               "MenuMixedState",
                                                               "MenuOnState",
                                                               "MobileMe",
                                                               "MultipleDocuments",
                                                               "Network",
                                                               "Path",
                                                               "PreferencesGeneral",
                                                               "QuickLook",
                                                               "RefreshFreestanding",
                                                               "Refresh",
                                                               "Remove",
                                                               "RevealFreestanding",
                                                               "RightFacingTriangle",
                                                               "Share",
                                                               "Slideshow",
                                                               "SmartBadge",
                                                               "StatusAvailable",
                                                               "StatusNone",
                                                               "StatusPartiallyAvailable",
                                                               "StatusUnavailable",
                                                               "StopProgressFreestanding",
                                                               "StopProgress",
                                                               "TrashEmpty",
                                                               "TrashFull",
                                                               "User",
                                                               "UserAccounts",
                                                               "UserGroup",
                                                               "UserGuest"};

// Builds the full unknown-variant message for a bad native icon name: the name, then every entry
// of kNativeIconNames in list order, backquoted and comma-separated. For "Nope" it begins "unknown
// variant `Nope`, expected one of `Add`, `Advanced`" and ends with `UserGuest`, so reordering the
// list changes the expected text.
std::string unknown_native_icon(std::string_view name) {
    std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < kNativeIconNames.size(); ++i) {
        // The first name gets only its opening backquote, and every later one is preceded by a
        // comma and a space, so no separator trails the last name.
        text += (i == 0 ? "`" : ", `") + std::string(kNativeIconNames[i]) + "`";
    }
    return text;
}

class ArgumentOrder : public ::testing::Test {
protected:
    // Each test gets its own Application, built by the gtest fixture, so resources or state from
    // one test never reach another.
    ArgumentOrder()
        : m_app(std::make_shared<Application>(EmbeddedContext{}, "key", "",
                                              std::vector<std::string>{})) {}

    // The answer of a row: its JSON, or the error text.
    std::string call(const CommandTable& table, const std::string& command, std::string_view args) {
        // An unknown command name answers "no row" rather than failing, so a misspelled command
        // shows up as a mismatch against the expected text.
        const CommandRow* row = table.find(command);
        if (row == nullptr) {
            return "no row";
        }
        Invocation invocation;
        invocation.command = command;
        // Json::parse throws on malformed text, so every args literal in the rows must be valid
        // JSON.
        invocation.args = Json::parse(args);
        // Every call comes from this same caller. No window is ever created, so the web view it
        // names does not exist, which is why menu rows that reach their lookup answer kNoWebview.
        invocation.caller = CallerInfo{"main", "main", "https://app.example/"};
        Result<Reply> reply = row->body(*m_app, invocation);
        if (!reply) {
            // Errors are returned as their bare message, so the expected strings in the rows carry
            // no prefix.
            return reply.error().message;
        }
        // Success replies are read as Json. std::get throws bad_variant_access if a row answers
        // with another Reply alternative.
        return std::get<Json>(*reply).dump();
    }

    std::shared_ptr<Application> m_app;
};

// command and args view string literals that live for the whole program. expected is a std::string
// because some rows build it by concatenation.
struct Row {
    std::string_view command;
    std::string_view args;
    std::string expected;
};

// Rows come in pairs that differ in one value, which shows which check fires first. A bad text
// with a wrong kind still gives the argument error, fixing the text gives the kind error, and
// fixing the kind reaches the lookup.
TEST_F(ArgumentOrder, MenuArgumentsThenKindThenLookup) {
    // set_checked with only a rid reports the missing checked key. insert with position -1 fails
    // as a u64 before its kind is checked, while position 0 with the same MenuItem kind gets the
    // kind error. new takes no rid, so with a string handler it goes straight to the web view
    // lookup, while a null handler is refused as a non-string.
    const std::array rows{
        Row{"set_text", R"({"rid": 7, "kind": "MenuItem", "text": 5})",
            "invalid args `text` for command `set_text`: invalid type: integer `5`, expected a "
            "string"},
        // An argument error also comes before a kind the command does not take...
        Row{"set_text", R"({"rid": 7, "kind": "Menu", "text": 5})",
            "invalid args `text` for command `set_text`: invalid type: integer `5`, expected a "
            "string"},
        // ...and that kind before any lookup.
        Row{"set_text", R"({"rid": 7, "kind": "Menu", "text": "A"})", "Unexpected menu kind"},
        Row{"set_text", R"({"rid": 7, "kind": "MenuItem", "text": "A"})", std::string(kNoWebview)},
        Row{"text", R"({"rid": 7, "kind": "Menu"})", "Unexpected menu kind"},
        Row{"set_enabled", R"({"rid": 7, "kind": "Check", "enabled": "yes"})",
            "invalid args `enabled` for command `set_enabled`: invalid type: string \"yes\", "
            "expected a boolean"},
        Row{"set_accelerator", R"({"rid": 7, "kind": "Predefined", "accelerator": 5})",
            "invalid args `accelerator` for command `set_accelerator`: invalid type: integer "
            "`5`, expected a string"},
        Row{"set_checked", R"({"rid": 7})",
            "invalid args `checked` for command `set_checked`: command set_checked missing "
            "required key checked"},
        Row{"set_icon", R"({"rid": 7, "kind": "Icon", "icon": true})",
            "invalid args `icon` for command `set_icon`: " + std::string(kNoShape)},
        Row{"append", R"({"rid": 7, "kind": "Menu", "items": [5]})",
            "invalid args `items` for command `append`: " + std::string(kNoMenuItemForm)},
        Row{"insert", R"({"rid": 7, "kind": "MenuItem", "items": [], "position": -1})",
            "invalid args `position` for command `insert`: invalid value: integer `-1`, "
            "expected u64"},
        Row{"insert", R"({"rid": 7, "kind": "MenuItem", "items": [], "position": 0})",
            "Unexpected menu kind"},
        Row{"remove", R"({"rid": 7, "kind": "Menu", "item": 3})",
            "invalid args `item` for command `remove`: invalid type: integer `3`, expected a "
            "tuple of size 2"},
        Row{"remove_at", R"({"rid": 7, "kind": "Submenu", "position": "first"})",
            "invalid args `position` for command `remove_at`: invalid type: string \"first\", "
            "expected u64"},
        Row{"get", R"({"rid": 7, "kind": "Menu", "id": 5})",
            "invalid args `id` for command `get`: invalid type: integer `5`, expected a string"},
        Row{"items", R"({"rid": 7, "kind": "Menu"})", std::string(kNoWebview)},
        Row{"popup", R"({"rid": 7, "kind": "MenuItem", "window": 5, "at": null})",
            "invalid args `window` for command `popup`: invalid type: integer `5`, expected a "
            "string"},
        Row{"popup", R"({"rid": 7, "kind": "Menu", "window": null, "at": {"Logical": {"x": 1}}})",
            "invalid args `at` for command `popup`: missing field `y`"},
        Row{"popup", R"({"rid": 7, "kind": "MenuItem", "window": null, "at": null})",
            "Unexpected menu kind"},
        Row{"set_as_window_menu", R"({"rid": 7, "window": 5})",
            "invalid args `window` for command `set_as_window_menu`: invalid type: integer `5`, "
            "expected a string"},
        Row{"new", R"({"kind": "MenuItem", "options": {"text": "A"}})",
            "invalid args `handler` for command `new`: command new missing required key handler"},
        Row{"new", R"({"kind": "Menu", "options": null, "handler": null})",
            "invalid args `handler` for command `new`: invalid type: null, expected a string"},
        Row{"new", R"({"kind": "Menu", "options": null, "handler": "__CHANNEL__:1"})",
            std::string(kNoWebview)},
    };
    // The table is built once and shared by every row, and each call finds its row by name.
    const CommandTable table = make_menu_commands();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + std::string(row.args));
        EXPECT_EQ(call(table, std::string(row.command), row.args), row.expected);
    }
}

// Tray commands have no kind, so the order is only arguments, then lookup. Every row whose
// arguments decode answers kNoTray, because the application's table is empty.
TEST_F(ArgumentOrder, TrayArgumentsThenLookup) {
    // A null icon is accepted by set_icon_with_as_template and set_native_icon, so those rows
    // reach the lookup once their other arguments are right. An rgba object without width and
    // height fits no image shape. new fails on options only once handler is present, with the same
    // unknown-variant text as set_native_icon.
    const std::array rows{
        Row{"set_title", R"({"rid": 7, "title": 5})",
            "invalid args `title` for command `set_title`: invalid type: integer `5`, expected a "
            "string"},
        Row{"set_title", R"({"rid": 7, "title": "T"})", std::string(kNoTray)},
        Row{"set_tooltip", R"({"rid": 7, "tooltip": []})",
            "invalid args `tooltip` for command `set_tooltip`: invalid type: sequence, expected "
            "a string"},
        Row{"set_visible", R"({"rid": 7})",
            "invalid args `visible` for command `set_visible`: command set_visible missing "
            "required key visible"},
        Row{"set_icon", R"({"rid": 7, "icon": true})",
            "invalid args `icon` for command `set_icon`: " + std::string(kNoShape)},
        Row{"set_icon_templated", R"({"rid": 7, "icon": {"rgba": []}})",
            "invalid args `icon` for command `set_icon_templated`: " + std::string(kNoShape)},
        Row{"set_icon_with_as_template", R"({"rid": 7, "icon": null})",
            "invalid args `asTemplate` for command `set_icon_with_as_template`: command "
            "set_icon_with_as_template missing required key asTemplate"},
        Row{"set_icon_with_as_template", R"({"rid": 7, "icon": null, "asTemplate": false})",
            std::string(kNoTray)},
        Row{"set_icon_as_template", R"({"rid": 7, "asTemplate": "no"})",
            "invalid args `asTemplate` for command `set_icon_as_template`: invalid type: string "
            "\"no\", expected a boolean"},
        Row{"set_native_icon", R"({"rid": 7, "icon": "Made up"})",
            "invalid args `icon` for command `set_native_icon`: " + unknown_native_icon("Made up")},
        Row{"set_native_icon", R"({"rid": 7, "icon": 3})",
            "invalid args `icon` for command `set_native_icon`: invalid type: integer `3`, "
            "expected enum NativeIcon"},
        Row{"set_native_icon", R"({"rid": 7, "icon": null})", std::string(kNoTray)},
        Row{"set_menu", R"({"rid": 7, "menu": "menu"})",
            "invalid args `menu` for command `set_menu`: invalid type: string \"menu\", "
            "expected a tuple of size 2"},
        Row{"set_temp_dir_path", R"({"rid": 7, "path": 1})",
            "invalid args `path` for command `set_temp_dir_path`: invalid type: integer `1`, "
            "expected a string"},
        Row{"set_show_menu_on_left_click", R"({"rid": 7, "onLeft": 1})",
            "invalid args `onLeft` for command `set_show_menu_on_left_click`: invalid type: "
            "integer `1`, expected a boolean"},
        Row{"set_show_menu_on_right_click", R"({"rid": 7})",
            "invalid args `onRight` for command `set_show_menu_on_right_click`: command "
            "set_show_menu_on_right_click missing required key onRight"},
        Row{"show_menu", R"({"rid": "7"})",
            "invalid args `rid` for command `show_menu`: invalid type: string \"7\", expected "
            "u32"},
        Row{"show_menu", R"({"rid": 7})", std::string(kNoTray)},
        Row{"new", R"({"options": {}})",
            "invalid args `handler` for command `new`: command new missing required key handler"},
        Row{"new", R"({"options": {"nativeIcon": "Nope"}, "handler": "__CHANNEL__:1"})",
            "invalid args `options` for command `new`: " + unknown_native_icon("Nope")},
    };
    const CommandTable table = make_tray_commands();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + std::string(row.args));
        EXPECT_EQ(call(table, std::string(row.command), row.args), row.expected);
    }
}

// Every name of the list is taken, by set_native_icon and by the option of new.
TEST_F(ArgumentOrder, EveryNativeIconNameIsTaken) {
    // Each of the 56 names must pass both decoders. set_native_icon gets past its argument checks
    // to kNoTray, and TrayOptionsArg decodes the name as nativeIcon.
    const CommandTable table = make_tray_commands();
    for (std::string_view name : kNativeIconNames) {
        SCOPED_TRACE(name);
        // The args are built with Json and dumped, because call parses a string. This keeps the
        // text valid JSON whatever the name holds.
        EXPECT_EQ(
            call(table, "set_native_icon", Json{{"rid", 7}, {"icon", std::string(name)}}.dump()),
            kNoTray);
        EXPECT_TRUE(ArgDecoder<TrayOptionsArg>::decode(Json{{"nativeIcon", std::string(name)}}));
    }
    // Names must match exactly, including case: "folder" is refused even though "Folder" is in the
    // list.
    EXPECT_FALSE(ArgDecoder<TrayOptionsArg>::decode(Json{{"nativeIcon", "folder"}}));
}

}  // namespace
}  // namespace pelorin::commands
