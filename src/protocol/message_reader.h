// Reading a page call that arrived on the script message handler "ipc": one text
// holding a JSON object. No GTK; any thread.
#pragma once

#include <cstdint>
#include <map>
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
// may surround the object; any other text after it is an error.
[[nodiscard]] Result<HandlerMessage> read_handler_message(std::string_view text);

}  // namespace pelorin::bridge
