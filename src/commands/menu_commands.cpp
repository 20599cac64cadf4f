#include "commands/menu_commands.h"

#include <array>

#include "app/menu/menu_bar.h"
#include "app/menu/menu_events.h"
#include "base/report.h"
#include "bridge/channels.h"
#include "bridge/protocol/channel_queue.h"
#include "bridge/protocol/json_text.h"
#include "commands/caller.h"

namespace pelorin::commands {

namespace {

using Json = nlohmann::json;
using bridge::invalid_type;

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
    auto item = PELORIN_TRY(required_member<PredefinedSpec>(value, "item"));
    auto text = PELORIN_TRY(member<std::string>(value, "text"));
    return PredefinedEntry{std::move(item), std::move(text)};
}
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
std::expected<SubmenuEntry, std::string> submenu_form(const Json& value) {
    auto text = PELORIN_TRY(required_member<std::string>(value, "text"));
    auto items = PELORIN_TRY(required_member<std::vector<MenuItemSpec>>(value, "items"));
    auto id = PELORIN_TRY(member<std::string>(value, "id"));
    auto enabled = PELORIN_TRY(member<bool>(value, "enabled"));
    auto icon = PELORIN_TRY(member<IconValue>(value, "icon"));
    return SubmenuEntry{std::move(text), std::move(items), std::move(id), enabled, std::move(icon)};
}
std::expected<PlainEntry, std::string> plain_form(const Json& value) {
    auto text = PELORIN_TRY(required_member<std::string>(value, "text"));
    auto id = PELORIN_TRY(member<std::string>(value, "id"));
    auto handler = PELORIN_TRY(member<ChannelReference>(value, "handler"));
    auto enabled = PELORIN_TRY(member<bool>(value, "enabled"));
    auto accelerator = PELORIN_TRY(member<std::string>(value, "accelerator"));
    return PlainEntry{std::move(text), std::move(id), handler, enabled, std::move(accelerator)};
}

// ---------------------------------------------------------------------------------
// Building objects from what pages send.

struct MenuContext {
    std::shared_ptr<Window> window;  // keeps the table alive
    Application& app;
    ResourceTable& table;
    const CallerInfo& caller;
    std::shared_ptr<MenuEvents> events;
};

Result<std::optional<RgbaImage>> optional_picture(const std::optional<IconValue>& value,
                                                  const ResourceTable& table) {
    if (!value) {
        return std::optional<RgbaImage>();
    }
    return icon_picture(*value, table);
}

Result<AboutInfo> about_info(const Json& value, const ResourceTable& table) {
    AboutInfo info;
    if (!value.is_object()) {
        return info;
    }
    auto text = [&](const char* key) -> Result<std::optional<std::string>> {
        auto read = member<std::string>(value, key);
        if (!read) {
            return fail(fmt::format("invalid AboutInfo `{}`: {}", key, read.error()));
        }
        return *read;
    };
    info.name = PELORIN_TRY(text("name"));
    info.version = PELORIN_TRY(text("version"));
    info.short_version = PELORIN_TRY(text("shortVersion"));
    info.comments = PELORIN_TRY(text("comments"));
    info.copyright = PELORIN_TRY(text("copyright"));
    info.license = PELORIN_TRY(text("license"));
    info.website = PELORIN_TRY(text("website"));
    info.website_label = PELORIN_TRY(text("websiteLabel"));
    info.credits = PELORIN_TRY(text("credits"));
    auto authors = member<std::vector<std::string>>(value, "authors");
    if (!authors) {
        return fail(fmt::format("invalid AboutInfo `authors`: {}", authors.error()));
    }
    info.authors = authors->value_or(std::vector<std::string>{});
    auto icon = member<ImageValue>(value, "icon");
    if (!icon) {
        return fail(fmt::format("invalid AboutInfo `icon`: {}", icon.error()));
    }
    if (*icon) {
        info.icon = PELORIN_TRY(icon_picture(IconValue{**icon}, table));
    }
    return info;
}

Status store_handler(MenuContext& context, const MenuObject& object,
                     const std::optional<ChannelReference>& handler) {
    if (!handler) {
        return {};
    }
    auto channel = PELORIN_TRY(bridge::open_page_channel(
        context.app, context.caller, bridge::format_channel_reference(handler->id)));
    context.events->set_handler(
        object.id(),
        [channel = std::move(channel)](const std::string& id) { channel->send_json(Json(id)); },
        &object);
    return {};
}

Result<std::shared_ptr<MenuObject>> find_object(const ResourceTable& table, ResourceId rid,
                                                MenuKind kind) {
    auto resource = table.get<MenuResource>(rid);
    if (!resource || resource->object->kind() != kind) {
        return std::unexpected(invalid_resource_id(rid));
    }
    return resource->object;
}

Result<std::shared_ptr<MenuObject>> make_item(MenuContext& context, MenuKind kind,
                                              MenuObjectOptions options,
                                              const std::optional<ChannelReference>& handler) {
    auto object = MenuObject::create(kind, std::move(options), context.events);
    PELORIN_TRY_STATUS(store_handler(context, *object, handler));
    return object;
}

Result<std::shared_ptr<MenuObject>> make_predefined(MenuContext& context,
                                                    const PredefinedSpec& item,
                                                    std::optional<std::string> text,
                                                    std::optional<std::string> id) {
    MenuObjectOptions options;
    options.id = id.value_or("");
    options.predefined = item.item;
    options.text_given = text.has_value();
    options.text = text.value_or("");
    if (item.item == PredefinedItem::About) {
        options.about = PELORIN_TRY(about_info(item.about.value_or(Json()), context.table));
    }
    return MenuObject::create(MenuKind::Predefined, std::move(options), context.events);
}

Status place_all(MenuContext& context, MenuObject& container, std::size_t index,
                 const std::vector<MenuItemSpec>& items);

Result<std::shared_ptr<MenuObject>> make_entry(MenuContext& context, const MenuItemSpec& spec) {
    return std::visit(
        [&](const auto& form) -> Result<std::shared_ptr<MenuObject>> {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, ExistingEntry>) {
                if (form.kind == MenuKind::Menu) {
                    return fail("Unexpected menu kind");
                }
                return find_object(context.table, form.rid, form.kind);
            } else if constexpr (std::is_same_v<Form, PredefinedEntry>) {
                return make_predefined(context, form.item, form.text, std::nullopt);
            } else if constexpr (std::is_same_v<Form, CheckEntry>) {
                MenuObjectOptions options{.id = form.id.value_or(""),
                                          .text = form.text,
                                          .enabled = form.enabled.value_or(true),
                                          .checked = form.checked};
                if (form.accelerator) {
                    options.accelerator = parse_accelerator(*form.accelerator);
                }
                return make_item(context, MenuKind::Check, std::move(options), form.handler);
            } else if constexpr (std::is_same_v<Form, IconEntry>) {
                MenuObjectOptions options{.id = form.id.value_or(""),
                                          .text = form.text,
                                          .enabled = form.enabled.value_or(true)};
                if (form.accelerator) {
                    options.accelerator = parse_accelerator(*form.accelerator);
                }
                options.icon = PELORIN_TRY(icon_picture(form.icon, context.table));
                return make_item(context, MenuKind::Icon, std::move(options), form.handler);
            } else if constexpr (std::is_same_v<Form, SubmenuEntry>) {
                MenuObjectOptions options{.id = form.id.value_or(""),
                                          .text = form.text,
                                          .enabled = form.enabled.value_or(true)};
                options.icon = PELORIN_TRY(optional_picture(form.icon, context.table));
                auto submenu =
                    MenuObject::create(MenuKind::Submenu, std::move(options), context.events);
                PELORIN_TRY_STATUS(place_all(context, *submenu, 0, form.items));
                return submenu;
            } else {
                MenuObjectOptions options{.id = form.id.value_or(""),
                                          .text = form.text,
                                          .enabled = form.enabled.value_or(true)};
                if (form.accelerator) {
                    options.accelerator = parse_accelerator(*form.accelerator);
                }
                return make_item(context, MenuKind::MenuItem, std::move(options), form.handler);
            }
        },
        spec.form);
}

// Places the entries from `index` on, in order; entries placed before a failing one
// stay placed.
Status place_all(MenuContext& context, MenuObject& container, std::size_t index,
                 const std::vector<MenuItemSpec>& items) {
    for (const MenuItemSpec& spec : items) {
        auto entry = PELORIN_TRY(make_entry(context, spec));
        PELORIN_TRY_STATUS(container.insert(index++, std::move(entry)));
    }
    return {};
}

// ---------------------------------------------------------------------------------
// Command plumbing.

Result<MenuContext> context_of(Application& app, const Invocation& call) {
    auto caller = PELORIN_TRY(calling_webview_resources(app, call));
    return MenuContext{caller.window, app, caller.table, call.caller, menu_events(app)};
}

// "Unexpected menu kind" unless the kind is one of the command's.
Status expect_kind(MenuKind kind, std::initializer_list<MenuKind> accepted) {
    for (MenuKind one : accepted) {
        if (one == kind) {
            return {};
        }
    }
    return fail("Unexpected menu kind");
}

constexpr std::initializer_list<MenuKind> kContainers = {MenuKind::Menu, MenuKind::Submenu};
constexpr std::initializer_list<MenuKind> kTexts = {
    MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu, MenuKind::Check, MenuKind::Icon};
constexpr std::initializer_list<MenuKind> kEnabled = {MenuKind::MenuItem, MenuKind::Submenu,
                                                      MenuKind::Check, MenuKind::Icon};
constexpr std::initializer_list<MenuKind> kAccelerators = {MenuKind::MenuItem, MenuKind::Check,
                                                           MenuKind::Icon};
constexpr std::initializer_list<MenuKind> kIcons = {MenuKind::Icon, MenuKind::Submenu};

// Reads rid and kind, checks the kind against the command's list, then looks the
// object up in the calling web view's table.
Result<std::shared_ptr<MenuObject>> object_arg(const MenuContext& context, const CommandArgs& args,
                                               std::initializer_list<MenuKind> accepted) {
    auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
    auto kind = PELORIN_TRY(args.required<MenuKind>("kind"));
    PELORIN_TRY_STATUS(expect_kind(kind, accepted));
    return find_object(context.table, rid, kind);
}

// Enters the object in the calling web view's table anew.
Json entry_triple(MenuContext& context, const std::shared_ptr<MenuObject>& object) {
    ResourceId rid = context.table.add(std::make_shared<MenuResource>(object));
    return Json::array({rid, object->id(), menu_kind_name(object->kind())});
}
Json entry_pair(MenuContext& context, const std::shared_ptr<MenuObject>& object) {
    if (!object) {
        return Json();
    }
    ResourceId rid = context.table.add(std::make_shared<MenuResource>(object));
    return Json::array({rid, object->id()});
}

using MenuBody = std::function<Result<Json>(MenuContext& context, const CommandArgs& args,
                                            const Invocation& call)>;

CommandRow menu_row(std::string name, MenuBody body) {
    return on_bridge(
        std::move(name),
        [body = std::move(body)](Application& app, const Invocation& call) -> Result<Reply> {
            CommandArgs args(call);
            auto context = PELORIN_TRY(context_of(app, call));
            return Reply(PELORIN_TRY(body(context, args, call)));
        });
}

// The window a popup or menu bar goes to: the named one, or the caller's; null when
// the label names no window.
std::shared_ptr<Window> target_window(Application& app, const Invocation& call,
                                      const std::optional<std::string>& label) {
    if (!label || label->empty()) {
        return app.find_window(call.caller.window_label);
    }
    return app.find_window(*label);
}

Result<Json> new_object(MenuContext& context, const CommandArgs& args) {
    auto kind = PELORIN_TRY(args.required<MenuKind>("kind"));
    auto options = PELORIN_TRY(args.optional<NewMenuOptions>("options")).value_or(NewMenuOptions{});
    auto handler = PELORIN_TRY(args.optional<ChannelReference>("handler"));

    MenuObjectOptions made{.id = options.id.value_or(""),
                           .text = options.text.value_or(""),
                           .enabled = options.enabled.value_or(true),
                           .checked = options.checked.value_or(false)};
    if (options.accelerator) {
        made.accelerator = parse_accelerator(*options.accelerator);
    }
    std::shared_ptr<MenuObject> object;
    switch (kind) {
        case MenuKind::Menu:
        case MenuKind::Submenu:
            if (kind == MenuKind::Submenu) {
                made.icon = PELORIN_TRY(optional_picture(options.icon, context.table));
            }
            made.accelerator.reset();
            object = MenuObject::create(kind, std::move(made), context.events);
            if (options.items) {
                PELORIN_TRY_STATUS(place_all(context, *object, 0, *options.items));
            }
            break;
        case MenuKind::Predefined:
            if (!options.item) {
                return fail("the `item` option is required for a `Predefined` menu item");
            }
            object = PELORIN_TRY(make_predefined(context, *options.item, options.text, options.id));
            break;
        case MenuKind::Icon:
            made.icon = PELORIN_TRY(optional_picture(options.icon, context.table));
            [[fallthrough]];
        case MenuKind::MenuItem:
        case MenuKind::Check:
            object = PELORIN_TRY(make_item(context, kind, std::move(made), handler));
            break;
    }
    return entry_pair(context, object);
}

Result<Json> place_command(MenuContext& context, const CommandArgs& args, std::string_view where) {
    auto container = PELORIN_TRY(object_arg(context, args, kContainers));
    auto items = PELORIN_TRY(args.required<std::vector<MenuItemSpec>>("items"));
    std::size_t index = 0;
    if (where == "append") {
        index = container->children().size();
    } else if (where == "insert") {
        index = PELORIN_TRY(args.required<std::uint64_t>("position"));
    }
    PELORIN_TRY_STATUS(place_all(context, *container, index, items));
    return Json();
}

}  // namespace

// ---------------------------------------------------------------------------------
// Decoders.

std::expected<MenuKind, std::string> ArgDecoder<MenuKind>::decode(const Json& value) {
    constexpr std::string_view expected =
        "one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`";
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, expected));
    }
    const auto& name = value.get_ref<const std::string&>();
    auto kind = menu_kind_from_name(name);
    if (!kind) {
        return std::unexpected(fmt::format("unknown variant `{}`, expected {}", name, expected));
    }
    return *kind;
}

bool is_native_icon_name(std::string_view name) {
    return std::find(kNativeIcons.begin(), kNativeIcons.end(), name) != kNativeIcons.end();
}

std::expected<IconValue, std::string> ArgDecoder<IconValue>::decode(const Json& value) {
    if (value.is_string() && is_native_icon_name(value.get_ref<const std::string&>())) {
        return NativeIconName{value.get<std::string>()};
    }
    return IconValue{PELORIN_TRY(ArgDecoder<ImageValue>::decode(value))};
}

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
    auto item = predefined_item_from_name(name);
    if (!item) {
        return std::unexpected(fmt::format("unknown variant `{}`, expected {}", name, expected));
    }
    spec.item = *item;
    return spec;
}

std::expected<ExistingEntry, std::string> ArgDecoder<ExistingEntry>::decode(const Json& value) {
    if (!value.is_array() || value.size() != 2) {
        return std::unexpected(invalid_type(value, "a tuple of size 2"));
    }
    auto rid = PELORIN_TRY(ArgDecoder<std::uint32_t>::decode(value[0]));
    auto kind = PELORIN_TRY(ArgDecoder<MenuKind>::decode(value[1]));
    return ExistingEntry{rid, kind};
}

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
    return std::unexpected(std::string(kNoMenuItemForm));
}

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
    MenuPosition position{.physical = name == "Physical"};
    position.x = PELORIN_TRY(required_member<double>(point, "x"));
    position.y = PELORIN_TRY(required_member<double>(point, "y"));
    return position;
}

// ---------------------------------------------------------------------------------

Result<std::optional<RgbaImage>> icon_picture(const IconValue& value, const ResourceTable& table) {
    if (std::holds_alternative<NativeIconName>(value)) {
        return std::optional<RgbaImage>();
    }
    auto image = PELORIN_TRY(image_from_value(std::get<ImageValue>(value), table));
    return std::optional<RgbaImage>(
        PELORIN_TRY(RgbaImage::owned(image->rgba, image->width, image->height)));
}

Result<std::shared_ptr<MenuObject>> find_menu_for_tray(const ResourceTable& table,
                                                       const ExistingEntry& entry) {
    PELORIN_TRY_STATUS(expect_kind(entry.kind, kContainers));
    return find_object(table, entry.rid, entry.kind);
}

std::shared_ptr<MenuObject> make_default_menu(Application& app) {
    auto events = menu_events(app);
    auto standard = [&](PredefinedItem item, std::optional<AboutInfo> about = std::nullopt) {
        MenuObjectOptions options{.predefined = item};
        options.about = std::move(about);
        return MenuObject::create(MenuKind::Predefined, std::move(options), events);
    };
    auto submenu = [&](std::string id, std::string text,
                       std::initializer_list<std::shared_ptr<MenuObject>> items) {
        auto made = MenuObject::create(
            MenuKind::Submenu, MenuObjectOptions{.id = std::move(id), .text = std::move(text)},
            events);
        for (const auto& item : items) {
            // Fresh objects: no cycle is possible.
            report_dropped(made->append(item), "building the default menu");
        }
        return made;
    };
    auto menu = MenuObject::create(MenuKind::Menu, {}, events);
    AboutInfo about;
    about.name = app.context().package_info.name;
    about.version = app.context().package_info.version.to_string();
    for (const auto& made : {
             submenu("", "Edit",
                     {standard(PredefinedItem::Undo), standard(PredefinedItem::Redo),
                      standard(PredefinedItem::Separator), standard(PredefinedItem::Cut),
                      standard(PredefinedItem::Copy), standard(PredefinedItem::Paste),
                      standard(PredefinedItem::SelectAll)}),
             submenu("__shell_window_menu__", "Window",
                     {standard(PredefinedItem::Minimize), standard(PredefinedItem::Maximize),
                      standard(PredefinedItem::CloseWindow)}),
             submenu("__shell_help_menu__", "Help", {standard(PredefinedItem::About, about)}),
         }) {
        report_dropped(menu->append(made), "building the default menu");
    }
    return menu;
}

CommandTable make_menu_commands() {
    auto no_op = [](std::string name) {
        return on_bridge(std::move(name),
                         [](Application&, const Invocation& call) -> Result<Reply> {
                             PELORIN_TRY_STATUS(CommandArgs(call).required<std::uint32_t>("rid"));
                             return Reply(Json());
                         });
    };
    return CommandTable({
        menu_row("new", [](MenuContext& c, const CommandArgs& args,
                           const Invocation&) { return new_object(c, args); }),
        menu_row("create_default",
                 [](MenuContext& c, const CommandArgs&, const Invocation&) -> Result<Json> {
                     return entry_pair(c, make_default_menu(c.app));
                 }),
        menu_row("append", [](MenuContext& c, const CommandArgs& args,
                              const Invocation&) { return place_command(c, args, "append"); }),
        menu_row("prepend", [](MenuContext& c, const CommandArgs& args,
                               const Invocation&) { return place_command(c, args, "prepend"); }),
        menu_row("insert", [](MenuContext& c, const CommandArgs& args,
                              const Invocation&) { return place_command(c, args, "insert"); }),
        menu_row("remove",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto container = PELORIN_TRY(object_arg(c, args, kContainers));
                     auto item = PELORIN_TRY(args.required<ExistingEntry>("item"));
                     auto object = PELORIN_TRY(find_object(c.table, item.rid, item.kind));
                     PELORIN_TRY_STATUS(container->remove(*object));
                     return Json();
                 }),
        menu_row("remove_at",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto container = PELORIN_TRY(object_arg(c, args, kContainers));
                     auto position = PELORIN_TRY(args.required<std::uint64_t>("position"));
                     auto removed = container->remove_at(position);
                     return removed ? entry_triple(c, removed) : Json();
                 }),
        menu_row("items",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto container = PELORIN_TRY(object_arg(c, args, kContainers));
                     Json list = Json::array();
                     for (const auto& child : container->children()) {
                         list.push_back(entry_triple(c, child));
                     }
                     return list;
                 }),
        menu_row("get",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto container = PELORIN_TRY(object_arg(c, args, kContainers));
                     auto id = PELORIN_TRY(args.required<std::string>("id"));
                     for (const auto& child : container->children()) {
                         if (child->id() == id) {
                             return entry_triple(c, child);
                         }
                     }
                     return Json();
                 }),
        menu_row(
            "popup",
            [](MenuContext& c, const CommandArgs& args, const Invocation& call) -> Result<Json> {
                auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
                auto kind = PELORIN_TRY(args.required<MenuKind>("kind"));
                PELORIN_TRY_STATUS(expect_kind(kind, kContainers));
                auto label = PELORIN_TRY(args.optional<std::string>("window"));
                auto at = PELORIN_TRY(args.optional<MenuPosition>("at"));
                auto window = target_window(c.app, call, label);
                if (!window || window->gtk_window() == nullptr) {
                    return Json();
                }
                auto menu = PELORIN_TRY(find_object(c.table, rid, kind));
                std::optional<MenuPoint> point;
                if (at) {
                    double scale =
                        at->physical ? gtk_widget_get_scale_factor(GTK_WIDGET(window->gtk_window()))
                                     : 1.0;
                    point = MenuPoint{at->x / scale, at->y / scale};
                }
                PELORIN_TRY_STATUS(popup_menu(std::move(menu), *window, point));
                return Json();
            }),
        menu_row("set_as_app_menu",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
                     auto menu = PELORIN_TRY(find_object(c.table, rid, MenuKind::Menu));
                     auto previous =
                         PELORIN_TRY(menu_bars(c.app)->set_app_menu(c.app, std::move(menu)));
                     return entry_pair(c, previous);
                 }),
        menu_row(
            "set_as_window_menu",
            [](MenuContext& c, const CommandArgs& args, const Invocation& call) -> Result<Json> {
                auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
                auto label = PELORIN_TRY(args.optional<std::string>("window"));
                auto window = target_window(c.app, call, label);
                if (!window || window->gtk_window() == nullptr) {
                    return Json();
                }
                auto menu = PELORIN_TRY(find_object(c.table, rid, MenuKind::Menu));
                auto previous =
                    PELORIN_TRY(menu_bars(c.app)->set_window_menu(*window, std::move(menu)));
                return entry_pair(c, previous);
            }),
        menu_row("text",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     return Json(PELORIN_TRY(object_arg(c, args, kTexts))->text());
                 }),
        menu_row("set_text",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto object = PELORIN_TRY(object_arg(c, args, kTexts));
                     object->set_text(PELORIN_TRY(args.required<std::string>("text")));
                     return Json();
                 }),
        menu_row("is_enabled",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     return Json(PELORIN_TRY(object_arg(c, args, kEnabled))->enabled());
                 }),
        menu_row("set_enabled",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto object = PELORIN_TRY(object_arg(c, args, kEnabled));
                     object->set_enabled(PELORIN_TRY(args.required<bool>("enabled")));
                     return Json();
                 }),
        menu_row("set_accelerator",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto object = PELORIN_TRY(object_arg(c, args, kAccelerators));
                     auto text = PELORIN_TRY(args.optional<std::string>("accelerator"));
                     object->set_accelerator(text ? parse_accelerator(*text) : std::nullopt);
                     return Json();
                 }),
        menu_row("is_checked",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
                     return Json(
                         PELORIN_TRY(find_object(c.table, rid, MenuKind::Check))->checked());
                 }),
        menu_row("set_checked",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
                     auto object = PELORIN_TRY(find_object(c.table, rid, MenuKind::Check));
                     object->set_checked(PELORIN_TRY(args.required<bool>("checked")));
                     return Json();
                 }),
        menu_row("set_icon",
                 [](MenuContext& c, const CommandArgs& args, const Invocation&) -> Result<Json> {
                     auto object = PELORIN_TRY(object_arg(c, args, kIcons));
                     auto icon = PELORIN_TRY(args.optional<IconValue>("icon"));
                     object->set_icon(PELORIN_TRY(optional_picture(icon, c.table)));
                     return Json();
                 }),
        no_op("set_as_windows_menu_for_nsapp"),
        no_op("set_as_help_menu_for_nsapp"),
    });
}

Plugin make_menu_command_set() { return table_command_set("menu", make_menu_commands()); }

}  // namespace pelorin::commands
