/*
 * Serves the event commands inline on the bridge. listen registers a page handler for the calling
 * window with the bridge's events and replies with its id, and unlisten removes one by the calling
 * web view's label. emit and emit_to send a payload, written once as JSON text, without or with a
 * target. The set also carries the event page script.
 */
#include "commands/event_commands.h"

#include "bridge/bridge_state.h"
#include "command_args/args.h"
#include "protocol/json_text.h"
#include "protocol/page_scripts.h"

namespace pelorin::commands {
namespace {

Result<Reply> listen(Application& app, const Invocation& invocation) {
    CommandArgs args(invocation);
    // The arguments are read before the window lookup, so a bad argument answers first; of event,
    // target and handler, the first one that fails names the error.
    auto event = PELORIN_TRY(args.required<EventName>("event"));
    auto target = PELORIN_TRY(args.required<EventTarget>("target"));
    auto handler = PELORIN_TRY(args.required<std::uint32_t>("handler"));
    auto window = app.find_window(invocation.caller.window_label);
    if (!window) {
        return std::unexpected(Error{"window not found"});
    }
    std::uint32_t id = bridge::bridge_state(app)->events->listen_page(*window, event.text,
                                                                      std::move(target), handler);
    return nlohmann::json(id);
}

Result<Reply> unlisten(Application& app, const Invocation& invocation) {
    CommandArgs args(invocation);
    auto event = PELORIN_TRY(args.required<EventName>("event"));
    auto event_id = PELORIN_TRY(args.required<std::uint32_t>("eventId"));
    // There is no window lookup here: the calling web view's label goes straight to the bridge's
    // events, and the reply is null.
    bridge::bridge_state(app)->events->unlisten_page(invocation.caller.webview_label, event.text,
                                                     event_id);
    return nlohmann::json(nullptr);
}

Result<Reply> emit(Application& app, const Invocation& invocation, bool targeted) {
    CommandArgs args(invocation);
    std::optional<EventTarget> target;
    if (targeted) {
        // For emit_to the target is read before the event, so a missing target names the error
        // first.
        target = PELORIN_TRY(args.required<EventTarget>("target"));
    }
    auto event = PELORIN_TRY(args.required<EventName>("event"));
    auto payload = PELORIN_TRY(args.optional<nlohmann::json>("payload"));
    // An absent payload is sent as JSON null; it is turned into text once here, whichever way it
    // is emitted.
    const std::string payload_json = bridge::to_json_text(payload.value_or(nullptr));
    auto& events = *bridge::bridge_state(app)->events;
    PELORIN_TRY_STATUS(target ? events.emit_to(*target, event.text, payload_json)
                              : events.emit(event.text, payload_json));
    return nlohmann::json(nullptr);
}

}  // namespace

CommandTable make_event_commands() {
    return CommandTable({
        on_bridge("listen", listen),
        on_bridge("unlisten", unlisten),
        on_bridge("emit",
                  [](Application& app, const Invocation& call) { return emit(app, call, false); }),
        on_bridge("emit_to",
                  [](Application& app, const Invocation& call) { return emit(app, call, true); }),
    });
}

Plugin make_event_command_set() {
    return table_command_set("event", make_event_commands(), {},
                             PageScript{bridge::event_set_page_script(), true});
}

}  // namespace pelorin::commands
