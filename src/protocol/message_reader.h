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
// limits (json_text.h) is refused before it is parsed.
[[nodiscard]] Result<HandlerMessage> read_handler_message(std::string_view text);

// The invoke key of a message, found without building its value: the text must be one
// JSON object with exactly one member __SHELL_INVOKE_KEY__, a string. Nothing for any
// other text, which only read_handler_message can judge. Its memory does not grow with
// the text, so a message whose key is wrong can be dropped without reading its payload.
std::optional<std::string> scan_invoke_key(std::string_view text);

// The refusal of a message longer than call_size_limit (bridge_request.h).
std::string message_too_large();

}  // namespace pelorin::bridge
