// Percent-encode sets of the URL Standard as byte tables. Bytes 0x80 and above are in
// every set: a code point beyond ASCII is always written as the percent-encoding of its
// UTF-8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelorin::url::detail {

enum EncodeSet : std::uint8_t {
    c0_control_set = 1 << 0,     // C0 controls and everything above U+007E
    fragment_set = 1 << 1,       // C0 control set + space " < > `
    query_set = 1 << 2,          // C0 control set + space " # < >
    special_query_set = 1 << 3,  // query set + '
    path_set = 1 << 4,           // query set + ? ^ ` { }
    userinfo_set = 1 << 5,       // path set + / : ; = @ [ \ ] ^ |
    component_set = 1 << 6,      // userinfo set + $ % & + ,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        bool c0 = c < 0x20 || c > 0x7E;
        std::uint8_t bits = 0;
        if (c0) bits |= c0_control_set;
        bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        if (fragment) bits |= fragment_set;
        bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        if (query) bits |= query_set;
        if (query || c == '\'') bits |= special_query_set;
        bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        if (path) bits |= path_set;
        bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                        (c >= '[' && c <= '^') || c == '|';
        if (userinfo) bits |= userinfo_set;
        if (userinfo || c == '$' || c == '%' || c == '&' || c == '+' || c == ',')
            bits |= component_set;
        table[static_cast<std::size_t>(c)] = bits;
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> encode_table = make_encode_table();

inline bool in_set(unsigned char c, EncodeSet set) { return (encode_table[c] & set) != 0; }

inline void append_percent_encoded_byte(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const char buffer[3] = {'%', hex[c >> 4], hex[c & 15]};
    out.append(buffer, 3);
}

// UTF-8 percent-encodes `input` with `set`, appending to `out`.
inline void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        auto c = static_cast<unsigned char>(input[i]);
        if (in_set(c, set)) {
            out.append(input.data() + run, i - run);
            append_percent_encoded_byte(out, c);
            run = i + 1;
        }
    }
    out.append(input.data() + run, input.size() - run);
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

}  // namespace pelorin::url::detail
