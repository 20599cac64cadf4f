// Reading a page call that arrived on the "ipc" custom scheme. Pure: the scheme handler
// hands over the pieces of the web view's request. No GTK; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "protocol/bridge_request.h"

namespace pelorin::bridge {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequestParts {
    std::string_view path;      // the address's path, still percent-encoded, with its "/"
    const HeaderList& headers;  // in the order received; names in any case
    std::span<const std::uint8_t> body;
};

// The first value of a header, names compared without regard to case.
const std::string* find_header(const HeaderList& headers, std::string_view name);

enum class BodyType { octet_stream, json, other };
struct ContentType {
    BodyType type = BodyType::octet_stream;
    std::string text;  // the media type as read, for the error of an unsupported one
};

// The Content-Type header read as a media type (type "/" subtype, then parameters);
// absent or not visible ASCII: application/octet-stream; unreadable: nothing.
std::optional<ContentType> read_content_type(const HeaderList& headers);

// Reads the request, stopping at the first failure. The error's text is the reason
// that the scheme answers with status 500.
[[nodiscard]] Result<BridgeRequest> read_scheme_request(const SchemeRequestParts& parts);

// The same in two steps, so that the invoke key can be compared before the body is
// touched at all: everything the path and the headers tell (every check above but the
// body's own), then the body read by the content type the head found.
struct SchemeRequestHead {
    BridgeRequest request;  // without its body
    BodyType body_type = BodyType::octet_stream;
};
[[nodiscard]] Result<SchemeRequestHead> read_scheme_request_head(std::string_view path,
                                                                 const HeaderList& headers);
[[nodiscard]] Result<BridgeRequest> read_scheme_request_body(SchemeRequestHead head,
                                                             std::vector<std::uint8_t> body);

// The refusal of a body longer than call_size_limit (bridge_request.h).
std::string request_body_too_large();

}  // namespace pelorin::bridge
