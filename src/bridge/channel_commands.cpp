/*
 * Implements the bridge's own channel command set. Its handler answers only "fetch" and returns
 * false for any other command, so dispatch refuses that call as a command not found. fetch reads a
 * data id from the channel id header and takes the body queued under that id for the caller's web
 * view. It then resolves the call with JSON text or raw bytes, whichever kind of body was queued.
 */
#include "bridge/channel_commands.h"

#include "bridge/bridge_state.h"
#include "protocol/bridge_request.h"
#include "protocol/wire_text.h"

namespace pelorin::bridge {
namespace {

void fetch(Application& app, Invocation& invocation) {
    // Header names of a call are kept in lower case.
    auto header = invocation.headers.find(ascii_lowercase(channel_id_header));
    std::optional<std::uint32_t> data_id;
    // A header holding anything but visible ASCII counts as missing, as does text that does not
    // parse as a 32-bit decimal.
    if (header != invocation.headers.end() && is_visible_ascii(header->second)) {
        data_id = parse_u32_decimal(header->second);
    }
    if (!data_id) {
        invocation.responder->reject_text("missing channel id header");
        return;
    }
    // The lookup is keyed by the calling web view's label as well as the id.
    auto body = bridge_state(app)->channel_queue.take(invocation.caller.webview_label, *data_id);
    if (!body) {
        invocation.responder->reject_text("data not found");
        return;
    }
    if (auto* json = std::get_if<ChannelJson>(&*body)) {
        invocation.responder->resolve_json(std::move(json->text));
    } else {
        invocation.responder->resolve_bytes(std::move(std::get<std::vector<std::uint8_t>>(*body)));
    }
}

}  // namespace

Plugin make_channel_command_set(Application&) {
    return Plugin{
        .name = std::string(channel_command_set_name),
        .handler =
            [](Application& app, Invocation& invocation) {
                // Returning false, not rejecting here, lets dispatch send its usual "Command NAME
                // not found" answer.
                if (invocation.command != "fetch") {
                    return false;
                }
                fetch(app, invocation);
                return true;
            },
        .setup = {},
        .page_script = {},
    };
}

}  // namespace pelorin::bridge
