/*
 * Small standalone helpers for text arriving from page calls: checking that a value holds only
 * visible ASCII, reading a strict unsigned decimal, turning arbitrary bytes into valid UTF-8,
 * folding ASCII case, comparing a received key with the expected one, and escaping text for logs.
 * No function keeps state or depends on another.
 */
#include "bridge/protocol/wire_text.h"

#include <fmt/format.h>

namespace pelorin::bridge {

// Tab and space pass, but DEL (0x7F) and any byte at or above 0x80 fail; an empty value passes.
bool is_visible_ascii(std::string_view value) {
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) {
            return false;
        }
    }
    return true;
}

// Only an optional '+' and digits are accepted, so "+" alone, "-1", " 7" and "" give nullopt,
// while leading zeros as in "0042" are allowed.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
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
        // The check runs after each digit, and value never exceeds UINT32_MAX before the multiply,
        // so the 64-bit sum cannot wrap: "4294967296" fails on its last digit.
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Each invalid run becomes one U+FFFD, and scanning resumes at the first byte that broke the run.
// For example, E2 82 41 gives U+FFFD then 'A', and ED A0 gives two U+FFFD, because A0 is above the
// 9F cap for ED and is then read as a bad lead byte.
std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    while (i < n) {
        unsigned char lead = byte(i);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte (Table 3-7).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a sequence, so each one is replaced
            // on its own.
            out.append(replacement);
            ++i;
            continue;
        }
        std::size_t good = 1;  // bytes of the maximal subpart read so far
        while (good < length && i + good < n) {
            unsigned char next = byte(i + good);
            unsigned char lo = good == 1 ? low : 0x80;
            unsigned char hi = good == 1 ? high : 0xBF;
            if (next < lo || next > hi) {
                break;
            }
            ++good;
        }
        if (good == length) {
            out.append(bytes.substr(i, length));
        } else {
            out.append(replacement);
        }
        i += good;
    }
    return out;
}

// Bytes at or above 0x80 are copied unchanged, so UTF-8 text is never altered inside a multi-byte
// character.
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
    unsigned difference = expected.size() == length ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char want = expected.empty() ? 0 : static_cast<unsigned char>(expected[i % expected.size()]);
        difference |= static_cast<unsigned>(want ^ static_cast<unsigned char>(received[i]));
    }
    // An empty expected key never matches. A length mismatch fails even when the bytes repeat:
    // "ab" against "abab" folds to zero, but difference was already 1.
    return difference == 0 && !expected.empty();
}

std::string printable_for_log(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // The backslash is escaped as well, so a literal "\x41" in the input cannot be mistaken
        // for an escaped byte in the log.
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("\\x{:02X}", c);
        }
    }
    return out;
}

}  // namespace pelorin::bridge
