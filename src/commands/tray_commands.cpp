/*
 * Serves the tray command set that pages call to create, look up, change and remove tray icons.
 * Each per-tray command is built by tray_row from a reader and an action. The reader checks the
 * call's arguments and returns an action, and the action then runs on the tray found by rid in the
 * application's resource table. Pictures and menus named in arguments are resolved from the
 * calling web view's resource table only when they are needed. new_tray also stores the page's
 * event channel per tray identifier, in state shared through the application and guarded by its
 * own mutex.
 */
#include "commands/tray_commands.h"

#include <map>
#include <mutex>

#include "app/menu/tray_icon.h"
#include "bridge/channels.h"
#include "commands/caller.h"
#include "protocol/channel_queue.h"

namespace pelorin::commands {

namespace {

using Json = nlohmann::json;

// The page channel stored for each tray identifier. Nothing is ever sent over it on
// this desktop (the indicator reports no pointer events), but a later "new" with the
// same identifier replaces it, as pages expect.
struct TrayEventHandlers {
    // Guards by_id; held only while a channel is swapped in.
    std::mutex mutex;
    // Keyed by tray identifier, so there is at most one channel per identifier.
    std::map<std::string, std::shared_ptr<bridge::PageChannel>> by_id;
};

// Every call gets the same shared instance: it is created on first use and kept by the application
// afterwards.
std::shared_ptr<TrayEventHandlers> tray_event_handlers(Application& app) {
    return app.state_or_make<TrayEventHandlers>(
        [] { return std::make_shared<TrayEventHandlers>(); });
}

// Trays are looked up only in the application's table, never in a web view's table.
Result<std::shared_ptr<TrayIcon>> find_tray(Application& app, ResourceId rid) {
    auto tray = app.resources().get<TrayIcon>(rid);
    // A rid that yields no tray becomes the standard invalid-resource-id error, the same one the
    // resources set gives.
    if (!tray) {
        return std::unexpected(invalid_resource_id(rid));
    }
    return tray;
}

// Turns an optional image argument into an optional picture.
Result<std::optional<RgbaImage>> picture(Application& app, const Invocation& call,
                                         const std::optional<ImageValue>& value) {
    // With no image there is nothing to resolve, so the caller's table is not looked up and a
    // missing calling web view cannot fail the command.
    if (!value) {
        return std::optional<RgbaImage>();
    }
    // Image rids are resolved against the calling web view's table, so a page can only use images
    // it created itself.
    auto caller = PELORIN_TRY(calling_webview_resources(app, call));
    return icon_picture(IconValue{*value}, caller.table);
}

// Menus, like images, come from the calling web view's table; an entry that is not there fails
// through find_menu_for_tray.
Result<std::shared_ptr<MenuObject>> menu_of(Application& app, const Invocation& call,
                                            const ExistingEntry& entry) {
    auto caller = PELORIN_TRY(calling_webview_resources(app, call));
    return find_menu_for_tray(caller.table, entry);
}

// What a tray command does once its arguments are read. It gets the tray and the call
// but not the arguments: every argument error has answered before the rid is looked up.
using TrayAction = std::function<Status(Application& app, TrayIcon& tray, const Invocation& call)>;
using TrayReader = std::function<Result<TrayAction>(const CommandArgs& args)>;

// A command on one tray: the rid and the other arguments are read, the tray is looked
// up in the application's table, then the action runs; answers null.
CommandRow tray_row(std::string name, TrayReader read) {
    // The rid is read as a plain 32-bit number, and the tray is resolved only after the reader has
    // accepted every other argument.
    TargetLookup<ResourceId, std::shared_ptr<TrayIcon>> lookup{
        [](const CommandArgs& args) { return args.required<std::uint32_t>("rid"); },
        [](Application& app, const Invocation&, const ResourceId& rid) {
            return find_tray(app, rid);
        }};
    return target_row(
        std::move(name), std::move(lookup),
        [read = std::move(read)](
            const CommandArgs& args) -> Result<TargetAction<std::shared_ptr<TrayIcon>>> {
            // Runs the reader when arguments are checked; an error here answers the call before
            // any tray lookup.
            TrayAction act = PELORIN_TRY(read(args));
            return [act = std::move(act)](Application& app, const Invocation& call,
                                          std::shared_ptr<TrayIcon>& tray) -> Result<Reply> {
                // An action error becomes the reply; on success the reply is always JSON null.
                PELORIN_TRY_STATUS(act(app, *tray, call));
                return Reply(Json());
            };
        });
}

// A command that only has its arguments checked on this desktop.
TrayReader checks_only(std::optional<std::string_view> flag = std::nullopt) {
    // The flag value, when named, is read only to check that it is a boolean and is then dropped;
    // the returned action leaves the tray untouched.
    return [flag](const CommandArgs& args) -> Result<TrayAction> {
        if (flag) {
            PELORIN_TRY_STATUS(args.required<bool>(*flag));
        }
        return [](Application&, TrayIcon&, const Invocation&) -> Status { return {}; };
    };
}

// The icon's picture is made once the tray is found (a rid of an image is looked up in
// the calling web view's table then).
TrayAction show_icon(std::optional<ImageValue> icon) {
    // The optional icon is moved into the action, so the picture is resolved when the command
    // runs, not when it is parsed.
    return [icon = std::move(icon)](Application& app, TrayIcon& tray,
                                    const Invocation& call) -> Status {
        // A failed picture lookup returns before set_icon is called; an absent icon passes an
        // empty picture.
        return tray.set_icon(PELORIN_TRY(picture(app, call, icon)));
    };
}

// Used by both set_icon and set_icon_templated, which therefore behave the same.
Result<TrayAction> read_icon(const CommandArgs& args) {
    return show_icon(PELORIN_TRY(args.optional<ImageValue>("icon")));
}

// Creates a tray from the options and the handler channel, and answers [rid, identifier].
Result<Reply> new_tray(Application& app, const Invocation& call) {
    CommandArgs args(call);
    // Missing options mean default options, so a call with only a handler still makes a tray.
    auto options = PELORIN_TRY(args.optional<TrayOptionsArg>("options")).value_or(TrayOptionsArg{});
    auto handler = PELORIN_TRY(args.required<ChannelReference>("handler"));

    // The menu and the picture are resolved before the handler channel is opened and before the
    // tray exists, so a bad menu or image rid creates nothing.
    TrayIconOptions made;
    made.id = options.id;
    if (options.menu) {
        made.menu = PELORIN_TRY(menu_of(app, call, *options.menu));
    }
    made.icon = PELORIN_TRY(picture(app, call, options.icon));
    made.tooltip = options.tooltip;
    made.title = options.title;
    if (options.temp_dir_path) {
        made.temp_dir = std::filesystem::path(*options.temp_dir_path);
    }
    // The channel is opened before add_tray_icon, so an unusable handler is reported as a handler
    // argument error and no tray is created.
    auto channel =
        bridge::open_page_channel(app, call.caller, bridge::format_channel_reference(handler.id));
    if (!channel) {
        return std::unexpected(args.invalid("handler", channel.error().message));
    }
    // built.first is the rid in the application's table and built.second is the tray; its id() may
    // differ from options.id when none was given.
    auto built = PELORIN_TRY(add_tray_icon(app, std::move(made)));
    auto handlers = tray_event_handlers(app);
    // Declared outside the locked block so that any channel replaced for the same identifier is
    // released after the mutex is unlocked.
    std::shared_ptr<bridge::PageChannel> replaced;
    {
        std::lock_guard lock(handlers->mutex);
        // operator[] inserts a new entry for a new identifier; for an existing one, the old
        // channel is swapped into replaced.
        replaced = std::exchange(handlers->by_id[built.second->id()], std::move(*channel));
    }
    return Reply(Json::array({built.first, built.second->id()}));
}

}  // namespace

// All rows except new, get_by_id and remove_by_id go through tray_row and so need a valid tray
// rid.
CommandTable make_tray_commands() {
    return CommandTable({
        on_bridge("new", &new_tray),
        on_bridge("get_by_id",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      // Looks the identifier up in the tray registry, which covers any tray and
                      // not only trays made by pages.
                      auto id = PELORIN_TRY(CommandArgs(call).required<std::string>("id"));
                      auto rid = tray_registry(app)->find(id);
                      // An unknown identifier answers null, not an error.
                      return Reply(rid ? Json(*rid) : Json());
                  }),
        on_bridge("remove_by_id",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      // take removes the identifier from the registry, so a second remove_by_id
                      // with the same id fails.
                      auto id = PELORIN_TRY(CommandArgs(call).required<std::string>("id"));
                      auto rid = tray_registry(app)->take(id);
                      if (!rid) {
                          // The failure message ends with the identifier as given.
                          return fail("Can't find a tray associated with this id: " + id);
                      }
                      // Destroyed when nothing else holds it: passive indicator, icon file gone.
                      app.resources().close(*rid);
                      // The result of close is ignored; the answer is null once the registry entry
                      // is gone.
                      return Reply(Json());
                  }),
        tray_row("set_icon", &read_icon),
        tray_row("set_icon_templated", &read_icon),
        tray_row("set_icon_with_as_template",
                 [](const CommandArgs& args) -> Result<TrayAction> {
                     // The icon is read first, so a bad icon is reported before a bad or missing
                     // asTemplate.
                     auto icon = PELORIN_TRY(args.optional<ImageValue>("icon"));
                     PELORIN_TRY_STATUS(args.required<bool>("asTemplate"));
                     return show_icon(std::move(icon));
                 }),
        tray_row("set_icon_as_template", checks_only("asTemplate")),
        tray_row("set_native_icon",
                 [](const CommandArgs& args) -> Result<TrayAction> {
                     // The same update as set_icon, but no picture is made from a native
                     // name on this desktop.
                     PELORIN_TRY_STATUS(args.optional<NativeIconName>("icon"));
                     // The icon argument is still type-checked, but the tray always gets an empty
                     // picture.
                     return show_icon(std::nullopt);
                 }),
        tray_row("set_menu",
                 [](const CommandArgs& args) -> Result<TrayAction> {
                     // Absent or null menu is accepted and clears the tray's menu.
                     auto entry = PELORIN_TRY(args.optional<ExistingEntry>("menu"));
                     return [entry](Application& app, TrayIcon& tray,
                                    const Invocation& call) -> Status {
                         // Stays null when no entry was given, so set_menu receives an empty
                         // pointer.
                         std::shared_ptr<MenuObject> menu;
                         if (entry) {
                             menu = PELORIN_TRY(menu_of(app, call, *entry));
                         }
                         return tray.set_menu(std::move(menu));
                     };
                 }),
        tray_row("set_tooltip",
                 [](const CommandArgs& args) -> Result<TrayAction> {
                     // An absent tooltip is passed on as an empty optional.
                     auto tooltip = PELORIN_TRY(args.optional<std::string>("tooltip"));
                     return [tooltip](Application&, TrayIcon& tray, const Invocation&) -> Status {
                         tray.set_tooltip(tooltip);
                         return {};
                     };
                 }),
        tray_row("set_title",
                 [](const CommandArgs& args) -> Result<TrayAction> {
                     // As with the tooltip, an absent title is forwarded as an empty optional.
                     auto title = PELORIN_TRY(args.optional<std::string>("title"));
                     return [title](Application&, TrayIcon& tray, const Invocation&) -> Status {
                         tray.set_title(title);
                         return {};
                     };
                 }),
        tray_row("set_visible",
                 [](const CommandArgs& args) -> Result<TrayAction> {
                     // Unlike tooltip and title, visible is required.
                     auto visible = PELORIN_TRY(args.required<bool>("visible"));
                     return [visible](Application&, TrayIcon& tray, const Invocation&) -> Status {
                         tray.set_visible(visible);
                         return {};
                     };
                 }),
        tray_row("set_temp_dir_path",
                 [](const CommandArgs& args) -> Result<TrayAction> {
                     // An absent path clears the temporary directory, because nullopt is
                     // forwarded.
                     auto path = PELORIN_TRY(args.optional<std::string>("path"));
                     return [path](Application&, TrayIcon& tray, const Invocation&) -> Status {
                         tray.set_temp_dir(path ? std::optional<std::filesystem::path>(*path)
                                                : std::nullopt);
                         return {};
                     };
                 }),
        tray_row("set_show_menu_on_left_click", checks_only("onLeft")),
        tray_row("set_show_menu_on_right_click", checks_only("onRight")),
        tray_row("show_menu", checks_only()),
    });
}

// Registered under the name "tray".
Plugin make_tray_command_set() { return table_command_set("tray", make_tray_commands()); }

}  // namespace pelorin::commands
