// The URL Standard's host parser, appending the host serialisation to a buffer.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace pelorin::url::detail {

// Runs the host parser on `input` (with isOpaque = `is_opaque`) and appends the
// serialisation of the host to `out`. Returns false on failure; `out` may then hold a
// partial result that the caller discards.
bool append_parsed_host(std::string_view input, bool is_opaque, std::string& out, HostKind& kind);

}  // namespace pelorin::url::detail
