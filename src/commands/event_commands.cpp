#include "commands/event_commands.h"

#include "bridge/bridge_state.h"
#include "bridge/json_text.h"
#include "bridge/page_scripts.h"
#include "commands/args.h"

namespace pelorin::commands {
namespace {

// Answers the call with the failure, or runs `then` with the value.
template <class T, class Then>
void with(Responder& reply, Result<T> value, Then then) {
    if (!value) {
        reply.reject_text(std::move(value.error().message));
        return;
    }
    then(std::move(*value));
}

void listen(Application& app, Invocation& invocation) {
    CommandArgs args(invocation);
    Responder& reply = *invocation.responder;
    auto event = args.required<EventName>("event");
    if (!event) {
        return reply.reject_text(event.error().message);
    }
    auto target = args.required<EventTarget>("target");
    if (!target) {
        return reply.reject_text(target.error().message);
    }
    auto handler = args.required<std::uint32_t>("handler");
    if (!handler) {
        return reply.reject_text(handler.error().message);
    }
    auto window = app.find_window(invocation.caller.window_label);
    if (!window) {
        return reply.reject_text("window not found");
    }
    std::uint32_t id =
        bridge::bridge_state(app)->events->listen_page(*window, event->text, std::move(*target), *handler);
    reply.resolve(id);
}

void unlisten(Application& app, Invocation& invocation) {
    CommandArgs args(invocation);
    Responder& reply = *invocation.responder;
    auto event = args.required<EventName>("event");
    if (!event) {
        return reply.reject_text(event.error().message);
    }
    auto event_id = args.required<std::uint32_t>("eventId");
    if (!event_id) {
        return reply.reject_text(event_id.error().message);
    }
    bridge::bridge_state(app)->events->unlisten_page(invocation.caller.webview_label, event->text,
                                                     *event_id);
    reply.resolve(nullptr);
}

void emit(Application& app, Invocation& invocation, bool targeted) {
    CommandArgs args(invocation);
    Responder& reply = *invocation.responder;
    std::optional<EventTarget> target;
    if (targeted) {
        auto given = args.required<EventTarget>("target");
        if (!given) {
            return reply.reject_text(given.error().message);
        }
        target = std::move(*given);
    }
    auto event = args.required<EventName>("event");
    if (!event) {
        return reply.reject_text(event.error().message);
    }
    auto payload = args.optional<nlohmann::json>("payload");
    if (!payload) {
        return reply.reject_text(payload.error().message);
    }
    const std::string payload_json = bridge::to_json_text(payload->value_or(nullptr));
    auto& events = *bridge::bridge_state(app)->events;
    Status status = target ? events.emit_to(*target, event->text, payload_json)
                           : events.emit(event->text, payload_json);
    if (!status) {
        return reply.reject_text(status.error().message);
    }
    reply.resolve(nullptr);
}

}  // namespace

Plugin make_event_command_set() {
    return Plugin{
        .name = "event",
        .handler =
            [](Application& app, Invocation& invocation) {
                const std::string& command = invocation.command;
                if (command == "listen") {
                    listen(app, invocation);
                } else if (command == "unlisten") {
                    unlisten(app, invocation);
                } else if (command == "emit") {
                    emit(app, invocation, false);
                } else if (command == "emit_to") {
                    emit(app, invocation, true);
                } else {
                    return false;
                }
                return true;
            },
        .setup = {},
        .page_script = PageScript{bridge::event_set_page_script(), true},
    };
}

}  // namespace pelorin::commands
