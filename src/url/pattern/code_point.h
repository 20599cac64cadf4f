// The URL Pattern code works on byte offsets into UTF-8 text. The standard counts code
// points; stepping one whole code point at a time gives the same substrings.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelorin::url::pattern {

struct CodePoint {
    char32_t value;
    std::size_t next;  // the offset just past it
};

// Decodes the code point at `i`; an invalid byte reads as U+FFFD of length 1.
inline CodePoint code_point_at(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, i + 1};
    std::size_t length = (b & 0xE0) == 0xC0   ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 0;
    if (length == 0 || i + length > s.size()) return {0xFFFD, i + 1};
    char32_t c = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return {0xFFFD, i + 1};
        c = (c << 6) | (t & 0x3F);
    }
    return {c, i + length};
}

// Every failure of the URLPattern constructor and of "process a URLPatternInit" is a
// TypeError; this is its text.
[[nodiscard]] inline std::unexpected<Error> type_error(std::string_view what) {
    return fail("invalid URL pattern: " + std::string(what));
}

}  // namespace pelorin::url::pattern
