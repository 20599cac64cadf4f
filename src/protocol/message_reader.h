// Reading a page call that arrived on the script message handler "ipc": one text
// holding a JSON object. No GTK; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace pelorin::bridge {

struct HandlerMessage {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    nlohmann::json payload;
    std::map<std::string, std::string> headers;  // options.headers, names in lower case
    bool custom_protocol_ipc_blocked = false;    // options.customProtocolIpcBlocked
    std::string invoke_key;                      // __SHELL_INVOKE_KEY__
};

// Members cmd, callback, error, payload and __SHELL_INVOKE_KEY__ are required, options
// is optional, other members are ignored, a member given twice is an error. White space
// may surround the object; any other text after it is an error. Text beyond the JSON
// limits (json_text.h) is refused before it is parsed; the payload may nest as deep as a
// custom-scheme body (the message object is one level more).
[[nodiscard]] Result<HandlerMessage> read_handler_message(std::string_view text);

// The members of a message that decide what becomes of it before it is read: its
// invoke key and its two callback ids. Each is there only when the message is one JSON
// object that gives it once, at its own level, with a value of the right type (a string;
// a u32). The scan builds nothing, so its memory does not grow with the text; it reads
// up to the end of the text or the first thing the JSON reader refuses, and a value
// that the text's end may have cut short does not count. So it also serves for the
// first part of a long message: a message whose key is wrong (or, in that part,
// absent) is dropped unread, and a call that fails later can still be answered.
struct MessageLead {
    std::optional<std::string> invoke_key;
    std::optional<std::uint32_t> callback;
    std::optional<std::uint32_t> error;
};
MessageLead scan_message_lead(std::string_view text);

// The key alone; wherever read_handler_message accepts a message, the same key.
std::optional<std::string> scan_invoke_key(std::string_view text);

// The refusal of a message longer than call_size_limit (bridge_request.h): the text a
// body too large gets on the custom scheme.
std::string message_too_large();

}  // namespace pelorin::bridge
