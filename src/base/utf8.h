// Text from outside (the system's bytes, a page's percent-decoded bytes) turned into
// UTF-8 without failing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorin {

// Decodes UTF-8, putting U+FFFD in place of each maximal subpart of an ill-formed
// sequence: the practice of the Unicode Standard (chapter 3.9, "U+FFFD Substitution of
// Maximal Subparts") that the WHATWG Encoding Standard's UTF-8 decoder follows. A
// maximal subpart is the longest start of a well-formed sequence (Table 3-7) found at
// that place, or else a single byte: "\xE2\x82" cut short is one replacement, a stray
// continuation byte or a byte that never occurs in UTF-8 (C0, C1, F5 to FF) one each,
// and an overlong or surrogate form stops after its lead byte. NUL is kept.
inline std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    while (i < n) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte (Table 3-7).
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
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
            out.append(replacement);
            ++i;
            continue;
        }
        std::size_t good = 1;  // bytes of the maximal subpart read so far
        while (good < length && i + good < n) {
            const unsigned char next = byte(i + good);
            const unsigned char lo = good == 1 ? low : 0x80;
            const unsigned char hi = good == 1 ? high : 0xBF;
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

}  // namespace pelorin
