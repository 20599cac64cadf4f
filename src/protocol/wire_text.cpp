/*
 * Text helpers for header values, decimal ids, key comparison and log output; each works byte by
 * byte and keeps no state.
 */
#include "protocol/wire_text.h"

#include <fmt/format.h>

namespace pelorin::bridge {

bool is_visible_ascii(std::string_view value) {
    for (unsigned char c : value) {
        // Tab is the only control byte allowed, and empty text counts as visible.
        if (c != '\t' && (c < 0x20 || c > 0x7E)) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    // "+" is the only sign accepted, so "-0" fails; leading zeros are fine, and "007" gives 7.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after every digit keeps the 64-bit value below 10 × 2^32, so it cannot wrap.
        // "4294967296" fails on its last digit.
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool keys_equal(std::string_view expected, std::string_view received) {
    // Walk the whole received key whatever happens, folding differences into one value.
    const std::size_t length = received.size();
    // A length mismatch is recorded up front, but the loop still runs over every received byte.
    unsigned difference = expected.size() == length ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char want =
            expected.empty() ? 0 : static_cast<unsigned char>(expected[i % expected.size()]);
        difference |= static_cast<unsigned>(want ^ static_cast<unsigned char>(received[i]));
    }
    // An empty expected key matches nothing, not even an empty received key.
    return difference == 0 && !expected.empty();
}

std::string printable_for_log(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Backslash is escaped too, so the input text \x41 appears as \x5Cx41 and cannot pass for
        // an escape.
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("\\x{:02X}", c);
        }
    }
    return out;
}

}  // namespace pelorin::bridge
