/*
 * Serves the menu commands, each acting on menu objects held in the calling web view's resource
 * table. menu_row splits every command in two. A reader parses the arguments and checks the kind,
 * and the action it returns then runs against a MenuContext built for the caller. New objects are
 * built from entry specs by make_entry and place_all, which recurse through submenus. Objects go
 * back to the page as [rid, id] pairs or [rid, id, kind] triples, and each one answered adds a
 * fresh entry to the table. Pictures for menus and about boxes are cached on the ImageResource
 * they come from.
 */
#include "commands/menu_commands.h"

#include <algorithm>
#include <array>

#include "app/menu/menu_bar.h"
#include "app/menu/menu_events.h"
#include "base/report.h"
#include "bridge/channels.h"
#include "commands/caller.h"
#include "protocol/channel_queue.h"

namespace pelorin::commands {

namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------
// Building objects from what pages send.

struct MenuContext {
    std::shared_ptr<Window> window;  // keeps the table alive
    // The references here point into the application, the table and the call, so a context must
    // not outlive the call it was made for.
    Application& app;
    ResourceTable& table;
    const CallerInfo& caller;
    // Every object made through this context shares these events, which are where handlers are
    // registered.
    std::shared_ptr<MenuEvents> events;
};

// The picture of an icon value as menus show it (null for a native name): made once
// for an image of the table, whoever asks for it.
Result<std::shared_ptr<const MenuPicture>> menu_picture(const IconValue& value,
                                                        const ResourceTable& table) {
    // A native name gives a null picture with no error.
    if (std::holds_alternative<NativeIconName>(value)) {
        return std::shared_ptr<const MenuPicture>();
    }
    auto image = PELORIN_TRY(image_from_value(std::get<ImageValue>(value), table));
    // The cache is filled only on the first request, so every later request for the same image
    // returns the same picture.
    if (!image->menu_picture) {
        auto picture = PELORIN_TRY(MenuPicture::scaled(image->rgba, image->width, image->height));
        if (!picture) {
            return picture;  // an empty image: no picture, nothing to keep
        }
        image->menu_picture = std::move(picture);
    }
    return image->menu_picture;
}

Result<std::shared_ptr<const MenuPicture>> optional_picture(const std::optional<IconValue>& value,
                                                            const ResourceTable& table) {
    // An absent icon gives a null picture, which callers store to mean "no icon".
    if (!value) {
        return std::shared_ptr<const MenuPicture>();
    }
    return menu_picture(*value, table);
}

Result<AboutInfo> about_info(const Json& value, const ResourceTable& table) {
    AboutInfo info;
    // A value that is not an object, such as the null passed for an About item without info, gives
    // an AboutInfo with every field left at its default.
    if (!value.is_object()) {
        return info;
    }
    // A key that reads as an error fails the whole call with the key named in the message. A key
    // that is missing leaves its field empty.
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
    // Missing authors give an empty list.
    info.authors = authors->value_or(std::vector<std::string>{});
    auto icon = member<ImageValue>(value, "icon");
    if (!icon) {
        return fail(fmt::format("invalid AboutInfo `icon`: {}", icon.error()));
    }
    if (*icon) {
        auto image = PELORIN_TRY(image_from_value(**icon, table));
        // The about picture is cached on the image in the same way as the menu picture. An
        // RgbaImage::owned failure is returned and nothing is cached.
        if (!image->about_picture) {
            image->about_picture = std::make_shared<const RgbaImage>(
                PELORIN_TRY(RgbaImage::owned(image->rgba, image->width, image->height)));
        }
        info.icon = image->about_picture;
    }
    return info;
}

Status store_handler(MenuContext& context, const MenuObject& object,
                     const std::optional<ChannelReference>& handler) {
    // A missing handler is no error: the object simply reports nothing.
    if (!handler) {
        return {};
    }
    // The channel is opened before anything is registered, so a bad channel reference fails the
    // call with no handler set.
    auto channel = PELORIN_TRY(bridge::open_page_channel(
        context.app, context.caller, bridge::format_channel_reference(handler->id)));
    // On each activation the object's id is sent to the page channel as a JSON string.
    context.events->set_handler(
        object.id(),
        [channel = std::move(channel)](const std::string& id) { channel->send_json(Json(id)); },
        &object);
    return {};
}

Result<std::shared_ptr<MenuObject>> find_object(const ResourceTable& table, ResourceId rid,
                                                MenuKind kind) {
    auto resource = table.get<MenuResource>(rid);
    // A rid that names nothing, names something other than a menu, or names a menu of another kind
    // all give the same invalid-id error.
    if (!resource || resource->object->kind() != kind) {
        return std::unexpected(invalid_resource_id(rid));
    }
    return resource->object;
}

Result<std::shared_ptr<MenuObject>> make_item(MenuContext& context, MenuKind kind,
                                              MenuObjectOptions options,
                                              const std::optional<ChannelReference>& handler) {
    // The object is created before its handler is stored. If store_handler fails, the object is
    // dropped with the error and never reaches any table.
    auto object = MenuObject::create(kind, std::move(options), context.events);
    PELORIN_TRY_STATUS(store_handler(context, *object, handler));
    return object;
}

Result<std::shared_ptr<MenuObject>> make_predefined(MenuContext& context,
                                                    const PredefinedSpec& item,
                                                    std::optional<std::string> text,
                                                    std::optional<std::string> id) {
    MenuObjectOptions options;
    // An absent id becomes the empty string.
    options.id = id.value_or("");
    options.predefined = item.item;
    // Records whether text was given at all, so that empty text stays distinct from no text.
    options.text_given = text.has_value();
    options.text = text.value_or("");
    // Only an About item reads about info. A missing about value is passed as JSON null, which
    // yields a default AboutInfo.
    if (item.item == PredefinedMenuItem::About) {
        options.about = PELORIN_TRY(about_info(item.about.value_or(Json()), context.table));
    }
    return MenuObject::create(MenuKind::Predefined, std::move(options), context.events);
}

Status place_all(MenuContext& context, MenuObject& container, std::size_t index,
                 const std::vector<MenuItemSpec>& items);

// Builds one object per spec form. Every form except ExistingEntry makes a new object, and the
// final branch handles the plain menu item form.
Result<std::shared_ptr<MenuObject>> make_entry(MenuContext& context, const MenuItemSpec& spec) {
    return std::visit(
        [&](const auto& form) -> Result<std::shared_ptr<MenuObject>> {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, ExistingEntry>) {
                // Any kind, a menu included: it opens from its parent as a submenu does.
                return find_object(context.table, form.rid, form.kind);
            } else if constexpr (std::is_same_v<Form, PredefinedEntry>) {
                return make_predefined(context, form.item, form.text, std::nullopt);
            } else if constexpr (std::is_same_v<Form, CheckEntry>) {
                // Unlike the other forms, a check entry takes `checked` as given, with no default
                // applied here.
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
                // An icon entry needs an icon, and a failing image fails the entry. A submenu's
                // icon is optional.
                options.icon = PELORIN_TRY(menu_picture(form.icon, context.table));
                return make_item(context, MenuKind::Icon, std::move(options), form.handler);
            } else if constexpr (std::is_same_v<Form, SubmenuEntry>) {
                MenuObjectOptions options{.id = form.id.value_or(""),
                                          .text = form.text,
                                          .enabled = form.enabled.value_or(true)};
                options.icon = PELORIN_TRY(optional_picture(form.icon, context.table));
                auto submenu =
                    MenuObject::create(MenuKind::Submenu, std::move(options), context.events);
                // Children are built and inserted into the new submenu before it is returned, so a
                // failure among them discards the whole submenu.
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

// How many item widgets a view makes for the entries, their submenus unfolded
// (saturating just above what one view may show per entry). An entry that names no
// object counts nothing: placing stops there with its error.
std::size_t unfolded_items(const MenuContext& context, const std::vector<MenuItemSpec>& items) {
    // kCap is one past the most a view may show, so any total above the limit compares the same
    // way in check_placement without risk of overflow.
    constexpr std::size_t kCap = kMaxShownMenuItems + 1;
    std::size_t total = 0;
    for (const MenuItemSpec& spec : items) {
        // A plain, check, icon or predefined entry counts one.
        std::size_t entry = 1;
        if (const auto* existing = std::get_if<ExistingEntry>(&spec.form)) {
            auto object = find_object(context.table, existing->rid, existing->kind);
            // An existing object counts everything it already unfolds to, and a menu is included
            // here. A rid that fails to resolve counts zero, because placing will fail on it
            // anyway.
            entry = object ? (*object)->unfolded_item_count() : 0;
        } else if (const auto* submenu = std::get_if<SubmenuEntry>(&spec.form)) {
            // A submenu counts itself plus its children. For example, a submenu holding two plain
            // items counts 1 + 2 = 3, and a list of one plain item followed by it totals 4.
            entry = 1 + unfolded_items(context, submenu->items);
        }
        // Both the entry and the running total are clamped, so deep nesting can never push the sum
        // past kCap.
        total = std::min(kCap, total + std::min(kCap, entry));
    }
    return total;
}

// Places the entries from `index` on, in order; entries placed before a failing one
// stay placed.
Status place_all(MenuContext& context, MenuObject& container, std::size_t index,
                 const std::vector<MenuItemSpec>& items) {
    // Each entry is built only just before it is inserted. A failure while building or inserting
    // stops the loop with the error, and the index advances by one for each entry placed.
    for (const MenuItemSpec& spec : items) {
        auto entry = PELORIN_TRY(make_entry(context, spec));
        PELORIN_TRY_STATUS(container.insert(index++, std::move(entry)));
    }
    return {};
}

// ---------------------------------------------------------------------------------
// Command plumbing.

Result<MenuContext> context_of(Application& app, const Invocation& call) {
    // A caller without a web view or a table fails here, before any action runs.
    auto caller = PELORIN_TRY(calling_webview_resources(app, call));
    return MenuContext{caller.window, app, caller.table, call.caller, menu_events(app)};
}

// "Unexpected menu kind" unless the kind is one of the command's.
Status expect_kind(MenuKind kind, std::initializer_list<MenuKind> accepted) {
    // The list is scanned in order, and the first match accepts the kind.
    for (MenuKind one : accepted) {
        if (one == kind) {
            return {};
        }
    }
    return fail("Unexpected menu kind");
}

// Only Menu and Submenu hold children, so these are the only kinds that the place, remove, items,
// get and popup commands accept.
constexpr std::initializer_list<MenuKind> kContainers = {MenuKind::Menu, MenuKind::Submenu};
// Predefined items have text, but they are left out of kEnabled and kAccelerators.
constexpr std::initializer_list<MenuKind> kTexts = {
    MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu, MenuKind::Check, MenuKind::Icon};
constexpr std::initializer_list<MenuKind> kEnabled = {MenuKind::MenuItem, MenuKind::Submenu,
                                                      MenuKind::Check, MenuKind::Icon};
constexpr std::initializer_list<MenuKind> kAccelerators = {MenuKind::MenuItem, MenuKind::Check,
                                                           MenuKind::Icon};
// Only icon items and submenus carry a picture.
constexpr std::initializer_list<MenuKind> kIcons = {MenuKind::Icon, MenuKind::Submenu};

// The rid and kind of the object a command acts on, as read from its arguments; the
// kind is checked against the command's list once all arguments are read.
struct ObjectRef {
    ResourceId rid = 0;
    MenuKind kind = MenuKind::MenuItem;
};

Result<ObjectRef> read_object_ref(const CommandArgs& args) {
    // The rid is read before the kind, so a bad rid is reported even when the kind is also bad.
    auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
    auto kind = PELORIN_TRY(args.required<MenuItemKind>("kind"));
    return ObjectRef{rid, kind};
}

// Enters the object in the calling web view's table anew.
Json entry_triple(MenuContext& context, const std::shared_ptr<MenuObject>& object) {
    // Each call adds a new entry, so answering the same object twice hands the page two different
    // rids.
    ResourceId rid = context.table.add(std::make_shared<MenuResource>(object));
    return Json::array({rid, object->id(), menu_item_kind_name(object->kind())});
}
Json entry_pair(MenuContext& context, const std::shared_ptr<MenuObject>& object) {
    // A null object, such as the absence of a previous menu, answers JSON null with nothing added
    // to the table.
    if (!object) {
        return Json();
    }
    ResourceId rid = context.table.add(std::make_shared<MenuResource>(object));
    return Json::array({rid, object->id()});
}

// What a menu command does once its arguments are read. It gets the calling web view's
// menus and the call but not the arguments: every argument error, and then a kind
// outside the command's list ("Unexpected menu kind"), has answered before anything is
// looked up. Readers end with that kind check.
using MenuAction = std::function<Result<Json>(MenuContext& context, const Invocation& call)>;
using MenuReader = std::function<Result<MenuAction>(const CommandArgs& args)>;

// Each command is split into a reader and an action. The reader's failure answers the call before
// context_of runs, and the action receives the context that the lookup built.
CommandRow menu_row(std::string name, MenuReader read) {
    // The target is the calling web view's menus; the arguments name nothing of it.
    TargetLookup<std::monostate, MenuContext> lookup{
        [](const CommandArgs&) -> Result<std::monostate> { return {}; },
        [](Application& app, const Invocation& call, const std::monostate&) {
            // The lookup reads no arguments, and its target is always the context of the caller.
            return context_of(app, call);
        }};
    return target_row(
        std::move(name), std::move(lookup),
        [read = std::move(read)](const CommandArgs& args) -> Result<TargetAction<MenuContext>> {
            MenuAction act = PELORIN_TRY(read(args));
            return [act = std::move(act)](Application&, const Invocation& call,
                                          MenuContext& context) -> Result<Reply> {
                return Reply(PELORIN_TRY(act(context, call)));
            };
        });
}

// The window a popup or menu bar goes to: the named one, or the caller's; null when
// the label names no window.
std::shared_ptr<Window> target_window(Application& app, const Invocation& call,
                                      const std::optional<std::string>& label) {
    // An empty label is treated the same as no label at all.
    if (!label || label->empty()) {
        return app.find_window(call.caller.window_label);
    }
    return app.find_window(*label);
}

Result<MenuAction> read_new(const CommandArgs& args) {
    auto kind = PELORIN_TRY(args.required<MenuItemKind>("kind"));
    // Missing options default every field.
    auto options = PELORIN_TRY(args.optional<NewMenuOptions>("options")).value_or(NewMenuOptions{});
    // The handler is required for every kind, but only the item kinds (plain, check, icon) store
    // it.
    auto handler = PELORIN_TRY(args.required<ChannelReference>("handler"));
    return [kind, options = std::move(options), handler](MenuContext& context,
                                                         const Invocation&) -> Result<Json> {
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
                // Only a submenu takes an icon, and neither a menu nor a submenu keeps an
                // accelerator.
                if (kind == MenuKind::Submenu) {
                    made.icon = PELORIN_TRY(optional_picture(options.icon, context.table));
                }
                made.accelerator.reset();
                object = MenuObject::create(kind, std::move(made), context.events);
                if (options.items) {
                    // Initial items are placed without a check_placement call, unlike the place
                    // commands.
                    PELORIN_TRY_STATUS(place_all(context, *object, 0, *options.items));
                }
                break;
            case MenuKind::Predefined:
                // A Predefined item has no sensible default, so a missing `item` fails before
                // anything is made.
                if (!options.item) {
                    return fail("the `item` option is required for a `Predefined` menu item");
                }
                object =
                    PELORIN_TRY(make_predefined(context, *options.item, options.text, options.id));
                break;
            case MenuKind::Icon:
                // The icon is optional here, and the case then continues into the item path so the
                // object is built the same way.
                made.icon = PELORIN_TRY(optional_picture(options.icon, context.table));
                [[fallthrough]];
            case MenuKind::MenuItem:
            case MenuKind::Check:
                object = PELORIN_TRY(make_item(context, kind, std::move(made), handler));
                break;
        }
        // The answer is [rid, id], and the new object enters the table only at this point.
        return entry_pair(context, object);
    };
}

enum class Where { append, prepend, insert };

// For prepend the position stays 0. For insert it is read from the call, and for append it is
// replaced later by the child count.
Result<MenuAction> read_place(const CommandArgs& args, Where where) {
    auto ref = PELORIN_TRY(read_object_ref(args));
    auto items = PELORIN_TRY(args.required<std::vector<MenuItemSpec>>("items"));
    std::size_t position = 0;
    if (where == Where::insert) {
        position = PELORIN_TRY(args.required<std::uint64_t>("position"));
    }
    // The kind is checked only after every argument has been read, so argument errors are reported
    // first.
    PELORIN_TRY_STATUS(expect_kind(ref.kind, kContainers));
    return [ref, items = std::move(items), where, position](MenuContext& context,
                                                            const Invocation&) -> Result<Json> {
        auto container = PELORIN_TRY(find_object(context.table, ref.rid, ref.kind));
        // The whole command's work across the menu's views, before anything is placed.
        PELORIN_TRY_STATUS(container->check_placement(unfolded_items(context, items)));
        // For example, appending to a container with 3 children starts inserting at index 3.
        std::size_t index = where == Where::append ? container->children().size() : position;
        PELORIN_TRY_STATUS(place_all(context, *container, index, items));
        return Json();
    };
}

}  // namespace

// ---------------------------------------------------------------------------------

Result<std::optional<RgbaImage>> icon_picture(const IconValue& value, const ResourceTable& table) {
    // A native name gives no picture and no error.
    if (std::holds_alternative<NativeIconName>(value)) {
        return std::optional<RgbaImage>();
    }
    // Unlike the menu picture, this one is not cached: every call builds a new RgbaImage from the
    // image's bytes.
    auto image = PELORIN_TRY(image_from_value(std::get<ImageValue>(value), table));
    return std::optional<RgbaImage>(
        PELORIN_TRY(RgbaImage::owned(image->rgba, image->width, image->height)));
}

Result<std::shared_ptr<MenuObject>> find_menu_for_tray(const ResourceTable& table,
                                                       const ExistingEntry& entry) {
    // A kind outside Menu and Submenu fails before the table is consulted.
    PELORIN_TRY_STATUS(expect_kind(entry.kind, kContainers));
    return find_object(table, entry.rid, entry.kind);
}

std::shared_ptr<MenuObject> make_default_menu(Application& app) {
    auto events = menu_events(app);
    // Each standard item is a fresh Predefined object, and only the About item carries info.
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
    // The About item shows the application's package name and version.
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
    // The two window-menu roles of another desktop: the rid is read, nothing is looked
    // up or changed.
    auto no_op = [](std::string name) {
        return on_bridge(std::move(name),
                         [](Application&, const Invocation& call) -> Result<Reply> {
                             // A missing or unreadable rid still answers with an error, and
                             // otherwise the reply is JSON null.
                             PELORIN_TRY_STATUS(CommandArgs(call).required<std::uint32_t>("rid"));
                             return Reply(Json());
                         });
    };
    return CommandTable({
        menu_row("new", &read_new),
        menu_row("create_default",
                 [](const CommandArgs&) -> Result<MenuAction> {
                     return [](MenuContext& c, const Invocation&) -> Result<Json> {
                         // The default menu is built anew on each call and answered as a pair.
                         return entry_pair(c, make_default_menu(c.app));
                     };
                 }),
        menu_row("append", [](const CommandArgs& args) { return read_place(args, Where::append); }),
        menu_row("prepend",
                 [](const CommandArgs& args) { return read_place(args, Where::prepend); }),
        menu_row("insert", [](const CommandArgs& args) { return read_place(args, Where::insert); }),
        menu_row("remove",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     auto item = PELORIN_TRY(args.required<ExistingEntry>("item"));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kContainers));
                     return [ref, item](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto container = PELORIN_TRY(find_object(c.table, ref.rid, ref.kind));
                         // Both the container and the item are resolved before anything is
                         // removed, and either one failing to resolve leaves the menu unchanged.
                         auto object = PELORIN_TRY(find_object(c.table, item.rid, item.kind));
                         PELORIN_TRY_STATUS(container->remove(*object));
                         return Json();
                     };
                 }),
        menu_row("remove_at",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     auto position = PELORIN_TRY(args.required<std::uint64_t>("position"));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kContainers));
                     return [ref, position](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto container = PELORIN_TRY(find_object(c.table, ref.rid, ref.kind));
                         auto removed = PELORIN_TRY(container->remove_at(position));
                         // The removed object is handed back as a new triple, or as JSON null when
                         // remove_at returns none.
                         return removed ? entry_triple(c, removed) : Json();
                     };
                 }),
        menu_row("items",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kContainers));
                     return [ref](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto container = PELORIN_TRY(find_object(c.table, ref.rid, ref.kind));
                         Json list = Json::array();
                         // Only direct children are listed, each entered under a fresh rid.
                         for (const auto& child : container->children()) {
                             list.push_back(entry_triple(c, child));
                         }
                         return list;
                     };
                 }),
        menu_row("get",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     auto id = PELORIN_TRY(args.required<std::string>("id"));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kContainers));
                     return [ref, id](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto container = PELORIN_TRY(find_object(c.table, ref.rid, ref.kind));
                         // Only direct children are searched. The first with a matching id is
                         // answered, and none gives JSON null.
                         for (const auto& child : container->children()) {
                             if (child->id() == id) {
                                 return entry_triple(c, child);
                             }
                         }
                         return Json();
                     };
                 }),
        menu_row("popup",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     auto label = PELORIN_TRY(args.optional<std::string>("window"));
                     auto at = PELORIN_TRY(args.optional<MenuPosition>("at"));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kContainers));
                     return
                         [ref, label, at](MenuContext& c, const Invocation& call) -> Result<Json> {
                             auto window = target_window(c.app, call, label);
                             // A missing window, or one without a GTK window, answers null with no
                             // error and without checking the rid.
                             if (!window || window->gtk_window() == nullptr) {
                                 return Json();
                             }
                             auto menu = PELORIN_TRY(find_object(c.table, ref.rid, ref.kind));
                             std::optional<MenuPoint> point;
                             if (at) {
                                 // Physical coordinates are divided by the widget's scale factor.
                                 // For example, (200, 100) at scale 2 becomes (100, 50), while
                                 // logical coordinates pass through unchanged with scale 1.
                                 double scale = at->physical ? gtk_widget_get_scale_factor(
                                                                   GTK_WIDGET(window->gtk_window()))
                                                             : 1.0;
                                 point = MenuPoint{at->x / scale, at->y / scale};
                             }
                             PELORIN_TRY_STATUS(popup_menu(std::move(menu), *window, point));
                             return Json();
                         };
                 }),
        menu_row("set_as_app_menu",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     // No kind argument is read here, because the object must be a Menu.
                     auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
                     return [rid](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto menu = PELORIN_TRY(find_object(c.table, rid, MenuKind::Menu));
                         auto previous =
                             PELORIN_TRY(menu_bars(c.app)->set_app_menu(c.app, std::move(menu)));
                         // The menu that was replaced, if any, goes back as a pair, and null means
                         // there was none.
                         return entry_pair(c, previous);
                     };
                 }),
        menu_row("set_as_window_menu",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
                     auto label = PELORIN_TRY(args.optional<std::string>("window"));
                     return [rid, label](MenuContext& c, const Invocation& call) -> Result<Json> {
                         auto window = target_window(c.app, call, label);
                         // As with popup, a missing target window answers null without looking at
                         // the rid.
                         if (!window || window->gtk_window() == nullptr) {
                             return Json();
                         }
                         auto menu = PELORIN_TRY(find_object(c.table, rid, MenuKind::Menu));
                         auto previous = PELORIN_TRY(
                             menu_bars(c.app)->set_window_menu(*window, std::move(menu)));
                         return entry_pair(c, previous);
                     };
                 }),
        menu_row("text",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kTexts));
                     return [ref](MenuContext& c, const Invocation&) -> Result<Json> {
                         return Json(PELORIN_TRY(find_object(c.table, ref.rid, ref.kind))->text());
                     };
                 }),
        menu_row("set_text",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     auto text = PELORIN_TRY(args.required<std::string>("text"));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kTexts));
                     return [ref, text](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto object = PELORIN_TRY(find_object(c.table, ref.rid, ref.kind));
                         // check_update runs before the change, so a refusal leaves the text
                         // unchanged.
                         PELORIN_TRY_STATUS(object->check_update());
                         object->set_text(text);
                         return Json();
                     };
                 }),
        menu_row("is_enabled",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kEnabled));
                     return [ref](MenuContext& c, const Invocation&) -> Result<Json> {
                         return Json(
                             PELORIN_TRY(find_object(c.table, ref.rid, ref.kind))->enabled());
                     };
                 }),
        menu_row("set_enabled",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     auto enabled = PELORIN_TRY(args.required<bool>("enabled"));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kEnabled));
                     return [ref, enabled](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto object = PELORIN_TRY(find_object(c.table, ref.rid, ref.kind));
                         PELORIN_TRY_STATUS(object->check_update());
                         object->set_enabled(enabled);
                         return Json();
                     };
                 }),
        menu_row("set_accelerator",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     auto text = PELORIN_TRY(args.optional<std::string>("accelerator"));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kAccelerators));
                     return [ref, text](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto object = PELORIN_TRY(find_object(c.table, ref.rid, ref.kind));
                         PELORIN_TRY_STATUS(object->check_update());
                         // An absent accelerator clears it, and the text is parsed only when
                         // given.
                         object->set_accelerator(text ? parse_accelerator(*text) : std::nullopt);
                         return Json();
                     };
                 }),
        menu_row("is_checked",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     // The kind is fixed to Check, so no kind argument is read.
                     auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
                     return [rid](MenuContext& c, const Invocation&) -> Result<Json> {
                         return Json(
                             PELORIN_TRY(find_object(c.table, rid, MenuKind::Check))->checked());
                     };
                 }),
        menu_row("set_checked",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
                     auto checked = PELORIN_TRY(args.required<bool>("checked"));
                     return [rid, checked](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto object = PELORIN_TRY(find_object(c.table, rid, MenuKind::Check));
                         // A refusal from check_update leaves the checked state as it was.
                         PELORIN_TRY_STATUS(object->check_update());
                         object->set_checked(checked);
                         return Json();
                     };
                 }),
        menu_row("set_icon",
                 [](const CommandArgs& args) -> Result<MenuAction> {
                     auto ref = PELORIN_TRY(read_object_ref(args));
                     auto icon = PELORIN_TRY(args.optional<IconValue>("icon"));
                     PELORIN_TRY_STATUS(expect_kind(ref.kind, kIcons));
                     return [ref, icon](MenuContext& c, const Invocation&) -> Result<Json> {
                         auto object = PELORIN_TRY(find_object(c.table, ref.rid, ref.kind));
                         // The picture is built before check_update, so an image error answers
                         // first. An absent icon gives null and clears the icon.
                         auto picture = PELORIN_TRY(optional_picture(icon, c.table));
                         PELORIN_TRY_STATUS(object->check_update());
                         object->set_icon(std::move(picture));
                         return Json();
                     };
                 }),
        no_op("set_as_windows_menu_for_nsapp"),
        no_op("set_as_help_menu_for_nsapp"),
    });
}

// Registers the table under the "menu" set name.
Plugin make_menu_command_set() { return table_command_set("menu", make_menu_commands()); }

}  // namespace pelorin::commands
