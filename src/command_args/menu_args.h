// The arguments of the menu and tray sets as pages send them: kinds, standard items,
// icons, the forms of a menu entry, the options of "new" and a popup's point. Only read
// here, without the menus themselves; the sets build and look up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_args/args.h"
#include "command_args/image_value.h"

namespace pelorin::commands {

// The kind of a menu object as pages name it; the menus themselves use this list too.
enum class MenuItemKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };
std::string_view menu_item_kind_name(MenuItemKind kind);
std::optional<MenuItemKind> menu_item_kind_from_name(std::string_view name);
inline constexpr std::size_t kMenuItemKindCount = 6;

// The desktop's standard items as pages name them, in that order.
enum class PredefinedMenuItem {
    Separator,
    SectionHeader,
    Copy,
    Cut,
    Paste,
    PasteAndMatchStyle,
    Delete,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    Zoom,
    ActualSize,
    ZoomIn,
    ZoomOut,
    Fullscreen,
    Hide,
    HideOthers,
    ShowAll,
    CloseWindow,
    Quit,
    About,
    Services,
    BringAllToFront,
    StartSpeaking,
    StopSpeaking,
    StartDictation,
    EmojiAndSymbols,
};
std::string_view predefined_menu_item_name(PredefinedMenuItem item);
std::optional<PredefinedMenuItem> predefined_menu_item_from_name(std::string_view name);
inline constexpr std::size_t kPredefinedMenuItemCount = 29;

// A picture of a menu entry: a named native icon (no picture on this desktop) or an
// image value.
struct NativeIconName {
    std::string name;
};
using IconValue = std::variant<NativeIconName, ImageValue>;

// A standard item as pages name it; "About" carries its facts.
struct PredefinedSpec {
    PredefinedMenuItem item = PredefinedMenuItem::Separator;
    std::optional<nlohmann::json> about;  // the AboutInfo object, or null
};

struct ExistingEntry {
    std::uint32_t rid = 0;
    MenuItemKind kind = MenuItemKind::MenuItem;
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
struct ArgDecoder<MenuItemKind> {
    static std::expected<MenuItemKind, std::string> decode(const nlohmann::json& value);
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

// The options of the tray set's "new".
struct TrayOptionsArg {
    std::optional<std::string> id;
    std::optional<ExistingEntry> menu;
    std::optional<ImageValue> icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::optional<std::string> temp_dir_path;
};

template <>
struct ArgDecoder<TrayOptionsArg> {
    static std::expected<TrayOptionsArg, std::string> decode(const nlohmann::json& value);
};

}  // namespace pelorin::commands
