/*
 * Decodes the JSON arguments of the menu and tray command sets into the structs of menu_args.h,
 * each through an ArgDecoder specialisation that returns either the value or a reason string. Name
 * tables kept in enumeration order turn kinds and standard items into page names and back, by
 * index. An `items` entry is decoded by trying an existing-object pair for arrays or, for objects,
 * five forms in a fixed order. Submenu items recurse back into the same entry decoder. Icons first
 * match a native icon name and otherwise fall through to the image value decoder.
 */
#include "command_args/menu_args.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "protocol/json_text.h"

namespace pelorin::commands {

namespace {

using Json = nlohmann::json;
using bridge::invalid_type;

// Indexed by the numeric value of MenuItemKind, so the entries must stay in the enum's order and
// number kMenuItemKindCount. Both name lookups depend on this, and these are the exact,
// case-sensitive strings pages send.
constexpr std::array<std::string_view, kMenuItemKindCount> kKindNames = {
    "Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"};

// Indexed by PredefinedMenuItem the same way: position 3 is "Cut" because PredefinedMenuItem::Cut
// is the fourth enumerator. Reordering one list without the other maps names to the wrong item.
constexpr std::array<std::string_view, kPredefinedMenuItemCount> kPredefinedNames = {
    "Separator",
    "SectionHeader",
    "Copy",
    "Cut",
    "Paste",
    "PasteAndMatchStyle",
    "Delete",
    "SelectAll",
    "Undo",
    "Redo",
    "Minimize",
    "Maximize",
    "Zoom",
    "ActualSize",
    "ZoomIn",
    "ZoomOut",
    "Fullscreen",
    "Hide",
    "HideOthers",
    "ShowAll",
    "CloseWindow",
    "Quit",
    "About",
    "Services",
    "BringAllToFront",
    "StartSpeaking",
    "StopSpeaking",
    "StartDictation",
    "EmojiAndSymbols"};

// The value whose name is `name` in a list in the enumeration's order.
template <class Enum, std::size_t N>
std::optional<Enum> from_name(const std::array<std::string_view, N>& names, std::string_view name) {
    // Linear, exact comparison; the position of the first match becomes the enumerator. Example:
    // "Zoom" is found at index 12 of kPredefinedNames and yields PredefinedMenuItem::Zoom, while
    // "zoom" finds nothing.
    auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
        return std::nullopt;
    }
    return static_cast<Enum>(found - names.begin());
}

// Only membership is asked of this list and no enum mirrors it, so its order matters only for the
// list printed in the NativeIconName reason.
constexpr std::array<std::string_view, 56> kNativeIcons = {"Add",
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

// The forms a new menu item can take; the first form that reads is the item. Each
// member is read into a variable of its own: a return from inside an aggregate's braces
// skips the destructors of the members already built, and their memory is lost.
std::expected<PredefinedEntry, std::string> predefined_form(const Json& value) {
    // Tried first, so any object whose "item" reads as a PredefinedSpec becomes a standard item;
    // "text" is the only other member this form reads.
    auto item = PELORIN_TRY(required_member<PredefinedSpec>(value, "item"));
    auto text = PELORIN_TRY(member<std::string>(value, "text"));
    return PredefinedEntry{std::move(item), std::move(text)};
}
// Needs both "text" and "checked". It is tried before the icon and submenu forms, so an object
// that also has "icon" or "items" is read as a check entry and those members are not looked at.
std::expected<CheckEntry, std::string> check_form(const Json& value) {
    auto text = PELORIN_TRY(required_member<std::string>(value, "text"));
    auto checked = PELORIN_TRY(required_member<bool>(value, "checked"));
    auto id = PELORIN_TRY(member<std::string>(value, "id"));
    auto handler = PELORIN_TRY(member<ChannelReference>(value, "handler"));
    auto enabled = PELORIN_TRY(member<bool>(value, "enabled"));
    auto accelerator = PELORIN_TRY(member<std::string>(value, "accelerator"));
    return CheckEntry{std::move(text), checked, std::move(id),
                      handler,         enabled, std::move(accelerator)};
}
// Needs "text" and an "icon" that reads as IconValue. It is reached only when the predefined and
// check forms failed.
std::expected<IconEntry, std::string> icon_form(const Json& value) {
    auto text = PELORIN_TRY(required_member<std::string>(value, "text"));
    auto icon = PELORIN_TRY(required_member<IconValue>(value, "icon"));
    auto id = PELORIN_TRY(member<std::string>(value, "id"));
    auto handler = PELORIN_TRY(member<ChannelReference>(value, "handler"));
    auto enabled = PELORIN_TRY(member<bool>(value, "enabled"));
    auto accelerator = PELORIN_TRY(member<std::string>(value, "accelerator"));
    return IconEntry{std::move(text), std::move(icon), std::move(id),
                     handler,         enabled,         std::move(accelerator)};
}
// Needs "text" and "items". Each element goes back through ArgDecoder<MenuItemSpec>, so the
// nesting depth follows the page's data.
std::expected<SubmenuEntry, std::string> submenu_form(const Json& value) {
    auto text = PELORIN_TRY(required_member<std::string>(value, "text"));
    auto items = PELORIN_TRY(required_member<std::vector<MenuItemSpec>>(value, "items"));
    auto id = PELORIN_TRY(member<std::string>(value, "id"));
    auto enabled = PELORIN_TRY(member<bool>(value, "enabled"));
    auto icon = PELORIN_TRY(member<IconValue>(value, "icon"));
    return SubmenuEntry{std::move(text), std::move(items), std::move(id), enabled, std::move(icon)};
}
// The fallback, with only "text" required. An object whose other typed members are wrong still
// ends here: {"text":"A","checked":"yes"} fails check_form on "checked", then fails the icon and
// submenu forms, and becomes a plain entry.
std::expected<PlainEntry, std::string> plain_form(const Json& value) {
    auto text = PELORIN_TRY(required_member<std::string>(value, "text"));
    auto id = PELORIN_TRY(member<std::string>(value, "id"));
    auto handler = PELORIN_TRY(member<ChannelReference>(value, "handler"));
    auto enabled = PELORIN_TRY(member<bool>(value, "enabled"));
    auto accelerator = PELORIN_TRY(member<std::string>(value, "accelerator"));
    return PlainEntry{std::move(text), std::move(id), handler, enabled, std::move(accelerator)};
}

}  // namespace

// .at bounds-checks the index, so an enum value outside the six throws std::out_of_range instead
// of reading past the table.
std::string_view menu_item_kind_name(MenuItemKind kind) {
    return kKindNames.at(static_cast<std::size_t>(kind));
}

// Same bounds-checked lookup over the 29 standard names.
std::string_view predefined_menu_item_name(PredefinedMenuItem item) {
    return kPredefinedNames.at(static_cast<std::size_t>(item));
}

// Gives nullopt for any string not spelled exactly as in kKindNames.
std::optional<MenuItemKind> menu_item_kind_from_name(std::string_view name) {
    return from_name<MenuItemKind>(kKindNames, name);
}

std::optional<PredefinedMenuItem> predefined_menu_item_from_name(std::string_view name) {
    return from_name<PredefinedMenuItem>(kPredefinedNames, name);
}

// There are two failures with different reasons. A non-string gets the invalid_type text. An
// unknown string such as "Separator" gets "unknown variant `Separator`, expected one of `Menu`,
// ...".
std::expected<MenuItemKind, std::string> ArgDecoder<MenuItemKind>::decode(const Json& value) {
    constexpr std::string_view expected =
        "one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`";
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, expected));
    }
    const auto& name = value.get_ref<const std::string&>();
    auto kind = menu_item_kind_from_name(name);
    if (!kind) {
        return std::unexpected(fmt::format("unknown variant `{}`, expected {}", name, expected));
    }
    return *kind;
}

// Case-sensitive linear search of the 56 names.
bool is_native_icon_name(std::string_view name) {
    return std::find(kNativeIcons.begin(), kNativeIcons.end(), name) != kNativeIcons.end();
}

// The reason lists every name: fmt::join puts "`, `" between entries and the format string adds
// the outer backticks, giving "expected one of `Add`, `Advanced`, ..., `UserGuest`".
std::expected<NativeIconName, std::string> ArgDecoder<NativeIconName>::decode(const Json& value) {
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "enum NativeIcon"));
    }
    const auto& name = value.get_ref<const std::string&>();
    if (!is_native_icon_name(name)) {
        return std::unexpected(fmt::format("unknown variant `{}`, expected one of `{}`", name,
                                           fmt::join(kNativeIcons, "`, `")));
    }
    return NativeIconName{name};
}

// A string that is a native icon name wins before the image decoder sees it, so "Folder" is always
// the native icon. Any other value, including other strings, goes to ArgDecoder<ImageValue>, whose
// reason PELORIN_TRY passes on when it fails.
std::expected<IconValue, std::string> ArgDecoder<IconValue>::decode(const Json& value) {
    if (value.is_string() && is_native_icon_name(value.get_ref<const std::string&>())) {
        return NativeIconName{value.get<std::string>()};
    }
    return IconValue{PELORIN_TRY(ArgDecoder<ImageValue>::decode(value))};
}

// Accepts "Copy", {"Copy": null}, {"About": {...}} or {"About": null}. Only "About" may carry an
// object, which is kept raw in spec.about. In the object form even a null payload is stored, while
// the bare string "About" leaves about empty.
std::expected<PredefinedSpec, std::string> ArgDecoder<PredefinedSpec>::decode(const Json& value) {
    constexpr std::string_view expected = "a predefined menu item";
    std::string name;
    PredefinedSpec spec;
    if (value.is_string()) {
        name = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1) {
        name = value.begin().key();
        const Json& inner = value.begin().value();
        if (name == "About") {
            if (!inner.is_null() && !inner.is_object()) {
                return std::unexpected(invalid_type(inner, "struct AboutInfo"));
            }
            spec.about = inner;
        } else if (!inner.is_null()) {
            return std::unexpected(invalid_type(inner, "unit variant"));
        }
    } else {
        return std::unexpected(invalid_type(value, expected));
    }
    // Both the string and the object forms reach this lookup; e.g. "Paste" gives
    // PredefinedMenuItem::Paste.
    auto item = predefined_menu_item_from_name(name);
    if (!item) {
        return std::unexpected(fmt::format("unknown variant `{}`, expected {}", name, expected));
    }
    spec.item = *item;
    return spec;
}

std::expected<ExistingEntry, std::string> ArgDecoder<ExistingEntry>::decode(const Json& value) {
    // An existing object is referred to as [rid, kind], e.g. [7, "Submenu"]. Any other length, or
    // a non-array, fails before the elements are read.
    if (!value.is_array() || value.size() != 2) {
        return std::unexpected(invalid_type(value, "a tuple of size 2"));
    }
    auto rid = PELORIN_TRY(ArgDecoder<std::uint32_t>::decode(value[0]));
    auto kind = PELORIN_TRY(ArgDecoder<MenuItemKind>::decode(value[1]));
    return ExistingEntry{rid, kind};
}

// Every form's own failure is dropped, so the page sees only kNoMenuItemForm. This holds even when
// the value was a two-element array with a bad kind.
std::expected<MenuItemSpec, std::string> ArgDecoder<MenuItemSpec>::decode(const Json& value) {
    if (value.is_array()) {
        if (auto existing = ArgDecoder<ExistingEntry>::decode(value)) {
            return MenuItemSpec{*existing};
        }
    } else if (value.is_object()) {
        if (auto form = predefined_form(value)) {
            return MenuItemSpec{std::move(*form)};
        }
        if (auto form = check_form(value)) {
            return MenuItemSpec{std::move(*form)};
        }
        if (auto form = icon_form(value)) {
            return MenuItemSpec{std::move(*form)};
        }
        if (auto form = submenu_form(value)) {
            return MenuItemSpec{std::move(*form)};
        }
        if (auto form = plain_form(value)) {
            return MenuItemSpec{std::move(*form)};
        }
    }
    // Reached by arrays that are not a valid pair, objects that fit no form, and any scalar such
    // as a number or string.
    return std::unexpected(std::string(kNoMenuItemForm));
}

// Members are read in this order, and the first that fails ends decoding with its own reason.
std::expected<NewMenuOptions, std::string> ArgDecoder<NewMenuOptions>::decode(const Json& value) {
    if (!value.is_object()) {
        return std::unexpected(invalid_type(value, "struct NewMenuOptions"));
    }
    auto id = PELORIN_TRY(member<std::string>(value, "id"));
    auto text = PELORIN_TRY(member<std::string>(value, "text"));
    auto enabled = PELORIN_TRY(member<bool>(value, "enabled"));
    auto checked = PELORIN_TRY(member<bool>(value, "checked"));
    auto accelerator = PELORIN_TRY(member<std::string>(value, "accelerator"));
    auto item = PELORIN_TRY(member<PredefinedSpec>(value, "item"));
    auto icon = PELORIN_TRY(member<IconValue>(value, "icon"));
    auto items = PELORIN_TRY(member<std::vector<MenuItemSpec>>(value, "items"));
    return NewMenuOptions{std::move(id),   std::move(text),        enabled,
                          checked,         std::move(accelerator), std::move(item),
                          std::move(icon), std::move(items)};
}

// Example: {"Logical": {"x": 10, "y": 20.5}} gives physical false, x 10 and y 20.5. The outer
// object must have exactly one key, and that key must be "Logical" or "Physical".
std::expected<MenuPosition, std::string> ArgDecoder<MenuPosition>::decode(const Json& value) {
    if (!value.is_object() || value.size() != 1) {
        return std::unexpected(invalid_type(value, "enum Position"));
    }
    std::string name = value.begin().key();
    if (name != "Logical" && name != "Physical") {
        return std::unexpected(
            fmt::format("unknown variant `{}`, expected `Physical` or `Logical`", name));
    }
    const Json& point = value.begin().value();
    if (!point.is_object()) {
        return std::unexpected(invalid_type(point, "struct Position"));
    }
    // Any name that gets this far is one of the two, so a comparison with "Physical" alone sets
    // the flag.
    MenuPosition position{.physical = name == "Physical"};
    position.x = PELORIN_TRY(required_member<double>(point, "x"));
    position.y = PELORIN_TRY(required_member<double>(point, "y"));
    return position;
}

// Only the six stored members reach TrayOptionsArg. The others are checked for type and then
// discarded, yet a wrong type among them still fails the whole decode.
std::expected<TrayOptionsArg, std::string> ArgDecoder<TrayOptionsArg>::decode(const Json& value) {
    if (!value.is_object()) {
        return std::unexpected(invalid_type(value, "struct TrayIconOptions"));
    }
    TrayOptionsArg options;
    options.id = PELORIN_TRY(member<std::string>(value, "id"));
    options.menu = PELORIN_TRY(member<ExistingEntry>(value, "menu"));
    options.icon = PELORIN_TRY(member<ImageValue>(value, "icon"));
    options.tooltip = PELORIN_TRY(member<std::string>(value, "tooltip"));
    options.title = PELORIN_TRY(member<std::string>(value, "title"));
    options.temp_dir_path = PELORIN_TRY(member<std::string>(value, "tempDirPath"));
    // The template and click options have no effect on this desktop; their types are
    // still those pages send.
    for (const char* key : {"iconAsTemplate", "iconIsTemplate", "menuOnLeftClick",
                            "showMenuOnLeftClick", "showMenuOnRightClick"}) {
        // The decoded bool is thrown away, and PELORIN_TRY_STATUS only propagates a failure, e.g.
        // "menuOnLeftClick": "yes".
        PELORIN_TRY_STATUS(member<bool>(value, key));
    }
    // nativeIcon must be one of the 56 names even though the value is not kept.
    PELORIN_TRY_STATUS(member<NativeIconName>(value, "nativeIcon"));
    PELORIN_TRY_STATUS(member<std::string>(value, "autosaveName"));
    return options;
}

}  // namespace pelorin::commands
