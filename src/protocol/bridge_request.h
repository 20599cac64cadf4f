// The shell's record of one page call and of its answer, whichever way the call came
// in (custom scheme or script message handler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace pelorin::bridge {

struct BridgeRequest {
    std::string command_key;
    std::uint32_t callback = 0;  // the page's success callback id
    std::uint32_t error = 0;     // the page's error callback id
    // The calling page: the Origin header on the scheme path, the web view's current
    // address on the message-handler path (filled in by that path).
    std::optional<url::Url> page;
    nlohmann::json body;                                // a JSON body ({} when empty)
    std::optional<std::vector<std::uint8_t>> raw_body;  // an octet-stream body instead
    std::map<std::string, std::string> headers;         // names in lower case
    std::string invoke_key;
    // The length of the text the JSON body was read from (the whole message's on the
    // message handler path): a long one's value is let go of off the main loop.
    std::size_t text_size = 0;
};

struct ReplyJson {
    std::string text;
};
struct ReplyBytes {
    std::vector<std::uint8_t> bytes;
};
struct ReplyError {
    nlohmann::json value;
};
using BridgeReply = std::variant<ReplyJson, ReplyBytes, ReplyError>;

// The largest body of a scheme request and the largest message handler text that the
// shell reads; larger ones are refused before anything parses them. Twice the largest
// call the page API makes in real use: an RGBA image of 1024 x 1024 pixels goes as a
// JSON array of 4 Mi numbers, at most 16 MiB and a few bytes.
inline constexpr std::size_t call_size_limit = 32 * 1024 * 1024;

// Header names used on the wire.
inline constexpr std::string_view invoke_key_header = "Shell-Invoke-Key";
inline constexpr std::string_view callback_header = "Shell-Callback";
inline constexpr std::string_view error_header = "Shell-Error";
inline constexpr std::string_view response_header = "Shell-Response";
inline constexpr std::string_view channel_id_header = "Shell-Channel-Id";
// The page's id of one call, the same when the page sends the call again by the other
// way in (a header on the custom scheme, a member of options.headers in a message).
inline constexpr std::string_view call_id_header = "Shell-Call-Id";

}  // namespace pelorin::bridge
