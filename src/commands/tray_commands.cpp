#include "commands/tray_commands.h"

#include <map>
#include <mutex>

#include "app/menu/tray_icon.h"
#include "bridge/channels.h"
#include "bridge/protocol/channel_queue.h"
#include "bridge/protocol/json_text.h"
#include "commands/caller.h"

namespace pelorin::commands {

namespace {

using Json = nlohmann::json;

// The page channel stored for each tray identifier. Nothing is ever sent over it on
// this desktop (the indicator reports no pointer events), but a later "new" with the
// same identifier replaces it, as pages expect.
struct TrayEventHandlers {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<bridge::PageChannel>> by_id;
};

std::shared_ptr<TrayEventHandlers> tray_event_handlers(Application& app) {
    return app.state_or_make<TrayEventHandlers>(
        [] { return std::make_shared<TrayEventHandlers>(); });
}

Result<std::shared_ptr<TrayIcon>> tray_arg(Application& app, const CommandArgs& args) {
    auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
    auto tray = app.resources().get<TrayIcon>(rid);
    if (!tray) {
        return std::unexpected(invalid_resource_id(rid));
    }
    return tray;
}

Result<std::optional<RgbaImage>> picture(Application& app, const Invocation& call,
                                         const std::optional<ImageValue>& value) {
    if (!value) {
        return std::optional<RgbaImage>();
    }
    auto caller = PELORIN_TRY(calling_webview_resources(app, call));
    return icon_picture(IconValue{*value}, caller.table);
}

Result<std::shared_ptr<MenuObject>> menu_of(Application& app, const Invocation& call,
                                            const ExistingEntry& entry) {
    auto caller = PELORIN_TRY(calling_webview_resources(app, call));
    return find_menu_for_tray(caller.table, entry);
}

using TrayBody = std::function<Status(Application& app, TrayIcon& tray, const CommandArgs& args,
                                      const Invocation& call)>;

// A setter: the rid check, then the change; answers null.
CommandRow tray_row(std::string name, TrayBody body) {
    return on_bridge(
        std::move(name),
        [body = std::move(body)](Application& app, const Invocation& call) -> Result<Reply> {
            CommandArgs args(call);
            auto tray = PELORIN_TRY(tray_arg(app, args));
            PELORIN_TRY_STATUS(body(app, *tray, args, call));
            return Reply(Json());
        });
}

Status set_icon(Application& app, TrayIcon& tray, const CommandArgs& args, const Invocation& call) {
    auto icon = PELORIN_TRY(args.optional<ImageValue>("icon"));
    return tray.set_icon(PELORIN_TRY(picture(app, call, icon)));
}

Result<Reply> new_tray(Application& app, const Invocation& call) {
    CommandArgs args(call);
    auto options = PELORIN_TRY(args.optional<TrayOptionsArg>("options")).value_or(TrayOptionsArg{});
    auto handler = PELORIN_TRY(args.optional<ChannelReference>("handler"));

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
    std::shared_ptr<bridge::PageChannel> channel;
    if (handler) {
        auto opened = bridge::open_page_channel(app, call.caller,
                                                bridge::format_channel_reference(handler->id));
        if (!opened) {
            return std::unexpected(args.invalid("handler", opened.error().message));
        }
        channel = std::move(*opened);
    }
    auto built = PELORIN_TRY(add_tray_icon(app, std::move(made)));
    if (channel) {
        auto handlers = tray_event_handlers(app);
        std::shared_ptr<bridge::PageChannel> replaced;
        {
            std::lock_guard lock(handlers->mutex);
            replaced = std::exchange(handlers->by_id[built.second->id()], std::move(channel));
        }
    }
    return Reply(Json::array({built.first, built.second->id()}));
}

}  // namespace

std::expected<TrayOptionsArg, std::string> ArgDecoder<TrayOptionsArg>::decode(const Json& value) {
    if (!value.is_object()) {
        return std::unexpected(bridge::invalid_type(value, "struct TrayIconOptions"));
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
        PELORIN_TRY_STATUS(member<bool>(value, key));
    }
    for (const char* key : {"nativeIcon", "autosaveName"}) {
        PELORIN_TRY_STATUS(member<std::string>(value, key));
    }
    return options;
}

CommandTable make_tray_commands() {
    auto only_check = [](std::string name) {
        return tray_row(std::move(name),
                        [](Application&, TrayIcon&, const CommandArgs&,
                           const Invocation&) -> Status { return {}; });
    };
    return CommandTable({
        on_bridge("new", &new_tray),
        on_bridge("get_by_id",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      auto id = PELORIN_TRY(CommandArgs(call).required<std::string>("id"));
                      auto rid = tray_registry(app)->find(id);
                      return Reply(rid ? Json(*rid) : Json());
                  }),
        on_bridge("remove_by_id",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      auto id = PELORIN_TRY(CommandArgs(call).required<std::string>("id"));
                      auto rid = tray_registry(app)->take(id);
                      if (!rid) {
                          return fail("Can't find a tray associated with this id: " + id);
                      }
                      // Destroyed when nothing else holds it: passive indicator, icon file gone.
                      app.resources().close(*rid);
                      return Reply(Json());
                  }),
        tray_row("set_icon", &set_icon),
        tray_row("set_icon_templated", &set_icon),
        tray_row("set_icon_with_as_template",
                 [](Application& app, TrayIcon& tray, const CommandArgs& args,
                    const Invocation& call) -> Status {
                     PELORIN_TRY_STATUS(args.required<bool>("asTemplate"));
                     return set_icon(app, tray, args, call);
                 }),
        tray_row("set_icon_as_template",
                 [](Application&, TrayIcon&, const CommandArgs& args, const Invocation&) -> Status {
                     PELORIN_TRY_STATUS(args.required<bool>("asTemplate"));
                     return {};
                 }),
        tray_row(
            "set_native_icon",
            [](Application&, TrayIcon& tray, const CommandArgs& args, const Invocation&) -> Status {
                // No picture is made from a native name on this desktop.
                PELORIN_TRY_STATUS(args.optional<std::string>("icon"));
                return tray.set_icon(std::nullopt);
            }),
        tray_row("set_menu",
                 [](Application& app, TrayIcon& tray, const CommandArgs& args,
                    const Invocation& call) -> Status {
                     auto entry = PELORIN_TRY(args.optional<ExistingEntry>("menu"));
                     std::shared_ptr<MenuObject> menu;
                     if (entry) {
                         menu = PELORIN_TRY(menu_of(app, call, *entry));
                     }
                     return tray.set_menu(std::move(menu));
                 }),
        tray_row(
            "set_tooltip",
            [](Application&, TrayIcon& tray, const CommandArgs& args, const Invocation&) -> Status {
                tray.set_tooltip(PELORIN_TRY(args.optional<std::string>("tooltip")));
                return {};
            }),
        tray_row(
            "set_title",
            [](Application&, TrayIcon& tray, const CommandArgs& args, const Invocation&) -> Status {
                tray.set_title(PELORIN_TRY(args.optional<std::string>("title")));
                return {};
            }),
        tray_row(
            "set_visible",
            [](Application&, TrayIcon& tray, const CommandArgs& args, const Invocation&) -> Status {
                tray.set_visible(PELORIN_TRY(args.required<bool>("visible")));
                return {};
            }),
        tray_row(
            "set_temp_dir_path",
            [](Application&, TrayIcon& tray, const CommandArgs& args, const Invocation&) -> Status {
                auto path = PELORIN_TRY(args.optional<std::string>("path"));
                tray.set_temp_dir(path ? std::optional<std::filesystem::path>(*path)
                                       : std::nullopt);
                return {};
            }),
        tray_row("set_show_menu_on_left_click",
                 [](Application&, TrayIcon&, const CommandArgs& args, const Invocation&) -> Status {
                     PELORIN_TRY_STATUS(args.required<bool>("onLeft"));
                     return {};
                 }),
        tray_row("set_show_menu_on_right_click",
                 [](Application&, TrayIcon&, const CommandArgs& args, const Invocation&) -> Status {
                     PELORIN_TRY_STATUS(args.required<bool>("onRight"));
                     return {};
                 }),
        only_check("show_menu"),
    });
}

Plugin make_tray_command_set() { return table_command_set("tray", make_tray_commands()); }

}  // namespace pelorin::commands
