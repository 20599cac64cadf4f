// The menu command set ("plugin:menu|..."): pages build menus, submenus and items,
// read and change them, open context menus, install menu bars, and hear activations
// over a page channel. Menu objects live in the calling web view's resource table.
// Every row runs on the main loop thread, where the bridge dispatches page calls and
// where GTK lives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/menu/menu.h"
#include "commands/args.h"
#include "commands/command_table.h"
#include "commands/image_value.h"

namespace pelorin::commands {

// A picture of a menu entry: a named native icon (no picture on this desktop) or an
// image value.
struct NativeIconName {
    std::string name;
};
using IconValue = std::variant<NativeIconName, ImageValue>;

// A standard item as pages name it; "About" carries its facts.
struct PredefinedSpec {
    PredefinedItem item = PredefinedItem::Separator;
    std::optional<nlohmann::json> about;  // the AboutInfo object, or null
};

struct ExistingEntry {
    ResourceId rid = 0;
    MenuKind kind = MenuKind::MenuItem;
};

struct MenuItemSpec;

struct PredefinedEntry {
    PredefinedSpec item;
    std::optional<std::string> text;
};
struct CheckEntry {
    std::string text;
    bool checked = false;
    std::optional<std::string> id;
    std::optional<ChannelReference> handler;
    std::optional<bool> enabled;
    std::optional<std::string> accelerator;
};
struct IconEntry {
    std::string text;
    IconValue icon;
    std::optional<std::string> id;
    std::optional<ChannelReference> handler;
    std::optional<bool> enabled;
    std::optional<std::string> accelerator;
};
struct SubmenuEntry {
    std::string text;
    std::vector<MenuItemSpec> items;
    std::optional<std::string> id;
    std::optional<bool> enabled;
    std::optional<IconValue> icon;
};
struct PlainEntry {
    std::string text;
    std::optional<std::string> id;
    std::optional<ChannelReference> handler;
    std::optional<bool> enabled;
    std::optional<std::string> accelerator;
};

// One entry of an `items` argument: the first of these forms that it fits.
struct MenuItemSpec {
    std::variant<ExistingEntry, PredefinedEntry, CheckEntry, IconEntry, SubmenuEntry, PlainEntry>
        form;
};

// The options of "new"; every member optional.
struct NewMenuOptions {
    std::optional<std::string> id;
    std::optional<std::string> text;
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<std::string> accelerator;
    std::optional<PredefinedSpec> item;
    std::optional<IconValue> icon;
    std::optional<std::vector<MenuItemSpec>> items;
};

// A point of the `at` argument of popup.
struct MenuPosition {
    bool physical = false;
    double x = 0;
    double y = 0;
};

template <>
struct ArgDecoder<MenuKind> {
    static std::expected<MenuKind, std::string> decode(const nlohmann::json& value);
};
// A native icon where only a name is taken (the tray's): one of the 56 names, else the
// reason lists them.
template <>
struct ArgDecoder<NativeIconName> {
    static std::expected<NativeIconName, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<IconValue> {
    static std::expected<IconValue, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<PredefinedSpec> {
    static std::expected<PredefinedSpec, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<ExistingEntry> {
    static std::expected<ExistingEntry, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<MenuItemSpec> {
    static std::expected<MenuItemSpec, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<NewMenuOptions> {
    static std::expected<NewMenuOptions, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<MenuPosition> {
    static std::expected<MenuPosition, std::string> decode(const nlohmann::json& value);
};

// The reason of an items entry that fits no form.
inline constexpr std::string_view kNoMenuItemForm =
    "data did not match any accepted form of a menu item";

// The names of the native icons a page may give.
bool is_native_icon_name(std::string_view name);

// [rid, kind] of a menu or submenu in the calling web view's table, as the tray set
// takes its menu: "Unexpected menu kind" for other kinds, the invalid-rid error when
// absent.
[[nodiscard]] Result<std::shared_ptr<MenuObject>> find_menu_for_tray(const ResourceTable& table,
                                                                     const ExistingEntry& entry);

// The picture of an icon value: none for a native name; the image rules otherwise.
[[nodiscard]] Result<std::optional<RgbaImage>> icon_picture(const IconValue& value,
                                                            const ResourceTable& table);

// Builds the application's default menu (Edit, Window, Help).
std::shared_ptr<MenuObject> make_default_menu(Application& app);

CommandTable make_menu_commands();
Plugin make_menu_command_set();

}  // namespace pelorin::commands
