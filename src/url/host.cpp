// The host parser of the URL Standard (3.5): IPv6, IPv4, opaque hosts and domains.
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "url/host_parser.h"
#include "url/percent_encode.h"

namespace pelorin::url {

using namespace detail;

namespace {

// "A forbidden host code point is U+0000 NULL, U+0009 TAB, U+000A LF, U+000D CR, U+0020
// SPACE, U+0023 (#), U+002F (/), U+003A (:), U+003C (<), U+003E (>), U+003F (?), U+0040
// (@), U+005B ([), U+005C (\), U+005D (]), U+005E (^), or U+007C (|)."
bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00:
        case 0x09:
        case 0x0A:
        case 0x0D:
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// "A forbidden domain code point is a forbidden host code point, a C0 control, U+0025
// (%), or U+007F DELETE."
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser. Returns false on failure; values beyond 2^32 saturate (every
// caller rejects them).
bool parse_ipv4_number(std::string_view input, std::uint64_t& out) {
    // "If input is the empty string, then return failure."
    if (input.empty()) return false;
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // "If input is the empty string, then return (0, true)."
    out = 0;
    for (char c : input) {
        int digit = hex_value(c);
        if (digit < 0 || digit >= radix) return false;
        if (out <= (std::uint64_t{1} << 40))
            out = out * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    }
    return true;
}

// "The ends in a number checker takes an ASCII string input and then runs these steps.
// They return a boolean."
bool ends_in_a_number(std::string_view input) {
    // "Let parts be the result of strictly splitting input on U+002E (.). If the last item
    // in parts is the empty string, then: if parts's size is 1, return false; remove the
    // last item from parts."
    if (!input.empty() && input.back() == '.') {
        input.remove_suffix(1);
        if (input.empty()) return false;
    }
    std::size_t dot = input.rfind('.');
    std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    // "If last is non-empty and contains only ASCII digits, then return true."
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_ascii_digit(c);
        if (digits) return true;
    }
    // "If parsing last as an IPv4 number does not return failure, then return true."
    std::uint64_t ignored = 0;
    return parse_ipv4_number(last, ignored);
}

// The IPv4 parser; appends the serialisation.
bool parse_ipv4(std::string_view input, std::string& out) {
    // "Let parts be the result of strictly splitting input on U+002E (.). If the last item
    // in parts is the empty string, then: ... if parts's size is greater than 1, then
    // remove the last item from parts."
    std::array<std::string_view, 4> parts;
    std::size_t count = 0;
    if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = input.find('.', start);
        // "If parts's size is greater than 4, IPv4-too-many-parts validation error, return
        // failure."
        if (count == 4) return false;
        parts[count++] = input.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    std::array<std::uint64_t, 4> numbers{};
    for (std::size_t i = 0; i < count; ++i) {
        if (!parse_ipv4_number(parts[i], numbers[i])) return false;
    }
    // "If any but the last item in numbers is greater than 255, then return failure. If
    // the last item in numbers is greater than or equal to 256^(5 - numbers's size),
    // then return failure."
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return false;
    }
    if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
    // "Let ipv4 be the last item in numbers. ... For each n of numbers (counter from 0):
    // increment ipv4 by n × 256^(3 - counter)."
    std::uint64_t ipv4 = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
    // IPv4 serializer: four decimal numbers joined with ".".
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((ipv4 >> shift) & 0xFF);
        if (shift) out += '.';
    }
    return true;
}

// The IPv6 parser; appends the IPv6 serializer's output in brackets.
bool parse_ipv6(std::string_view input, std::string& out) {
    std::array<std::uint16_t, 8> address{};
    int piece_index = 0;
    int compress = -1;
    std::size_t p = 0;
    auto c = [&]() -> char { return p < input.size() ? input[p] : '\0'; };
    auto end = [&]() { return p >= input.size(); };
    // "If c is U+003A (:), then: if remaining does not start with U+003A (:), return
    // failure. Increase pointer by 2. Increase pieceIndex by 1 and then set compress to
    // pieceIndex."
    if (c() == ':') {
        if (p + 1 >= input.size() || input[p + 1] != ':') return false;
        p += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (!end()) {
        if (piece_index == 8) return false;
        if (c() == ':') {
            if (compress != -1) return false;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && !end() && hex_value(c()) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(c()));
            ++p;
            ++length;
        }
        if (c() == '.' && !end()) {
            // IPv4 in IPv6.
            if (length == 0) return false;
            p -= static_cast<std::size_t>(length);
            if (piece_index > 6) return false;
            int numbers_seen = 0;
            while (!end()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return false;
                    }
                }
                if (end() || !is_ascii_digit(c())) return false;
                while (!end() && is_ascii_digit(c())) {
                    int number = c() - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return false;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return false;
                    ++p;
                }
                address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(
                    address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return false;
            break;
        } else if (!end() && c() == ':') {
            ++p;
            if (end()) return false;
        } else if (!end()) {
            return false;
        }
        address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece_index)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return false;
    }
    // IPv6 serializer: "Let compress be an index to the first IPv6 piece in the first
    // longest sequences of address's IPv6 pieces that are 0. If there is no sequence of
    // address's IPv6 pieces that are 0 that is longer than 1, then set compress to null."
    int best_start = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    out += '[';
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        static constexpr char hex[] = "0123456789abcdef";
        unsigned v = address[static_cast<std::size_t>(i)];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned d = (v >> shift) & 15;
            if (d || started || shift == 0) {
                out += hex[d];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    out += ']';
    return true;
}

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view s) { return utf8_decode_without_bom(s) == s; }

}  // namespace

namespace {

// ICU's UTS #46 data is Unicode 15.0. The mapping table changed after that: the rows
// below bring the code points whose status changed since then, as the URL Standard's
// test data expects them, to their current mapping before ICU sees the text.
//   U+1E9E maps to U+00DF (it mapped to "ss");
//   Georgian capitals U+10A0..U+10C5, U+10C7, U+10CD map to U+2D00..U+2D2D;
//   U+04C0 maps to U+04CF and U+2183 to U+2184 (both were disallowed);
//   U+2F868, U+2F874, U+2F91F, U+2F95F, U+2F9BF map to their canonical decompositions;
//   Hangul fillers, Khmer inherent vowels, U+180E and U+206A..U+206F are ignored.
bool is_newly_ignored(char32_t c) {
    return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x17B4 || c == 0x17B5 ||
           c == 0x180E || (c >= 0x206A && c <= 0x206F);
}

char32_t newly_mapped(char32_t c) {
    if (c == 0x1E9E) return 0x00DF;
    if ((c >= 0x10A0 && c <= 0x10C5) || c == 0x10C7 || c == 0x10CD) return c + (0x2D00 - 0x10A0);
    if (c == 0x04C0) return 0x04CF;
    if (c == 0x2183) return 0x2184;
    switch (c) {
        case 0x2F868: return 0x36FC;
        case 0x2F874: return 0x5F53;
        case 0x2F91F: return 0x243AB;
        case 0x2F95F: return 0x7AEE;
        case 0x2F9BF: return 0x45D7;
        default: return c;
    }
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Applies the rows above to valid UTF-8.
std::string apply_newer_mappings(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) {
        auto b = static_cast<unsigned char>(input[i]);
        std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = length == 1   ? b
                     : length == 2 ? (b & 0x1F)
                     : length == 3 ? (b & 0x0F)
                                   : (b & 0x07);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(input[i + k]) & 0x3F);
        if (!is_newly_ignored(c)) {
            char32_t mapped = newly_mapped(c);
            if (mapped == c) {
                out.append(input.substr(i, length));
            } else {
                append_utf8(out, mapped);
            }
        }
        i += length;
    }
    return out;
}

// One UTS #46 processor for the whole program: "CheckHyphens set to false, CheckBidi
// set to true, CheckJoiners set to true, UseSTD3ASCIIRules set to beStrict,
// Transitional_Processing set to false". ICU's object is immutable and thread-safe.
const UIDNA* uts46() {
    static const UIDNA* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* idna =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

const UIDNA* uts46_strict() {
    static const UIDNA* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* idna = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_USE_STD3_RULES,
            &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
    const UIDNA* idna = be_strict ? uts46_strict() : uts46();
    if (idna == nullptr) return std::nullopt;
    std::string input = apply_newer_mappings(domain);
    std::string output(input.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        uidna_nameToASCII_UTF8(idna, input.data(), static_cast<int32_t>(input.size()),
                               output.data(), static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        output.assign(static_cast<std::size_t>(length), '\0');
        info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        length = uidna_nameToASCII_UTF8(idna, input.data(), static_cast<int32_t>(input.size()),
                                        output.data(), static_cast<int32_t>(output.size()), &info,
                                        &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    // With CheckHyphens and VerifyDnsLength off these are not errors; ICU always
    // reports them.
    std::uint32_t ignored =
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (!be_strict)
        ignored |=
            UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    if ((info.errors & ~ignored) != 0) return std::nullopt;
    output.resize(static_cast<std::size_t>(length));
    return output;
}

}  // namespace

// "domain to ASCII, given a string domain and a boolean beStrict".
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    std::string result;
    // "If beStrict is false and domain is an ASCII string, then set result to the
    // result of ASCII lowercasing domain." Otherwise UTS #46 ToASCII.
    if (!be_strict && is_ascii(domain)) {
        result.reserve(domain.size());
        for (char c : domain) result += ascii_lower(c);
    } else {
        if (!is_valid_utf8(domain)) return std::nullopt;
        auto mapped = uts46_to_ascii(domain, be_strict);
        if (!mapped) return std::nullopt;
        result = std::move(*mapped);
    }
    // "If result is the empty string, domain-to-ASCII validation error, return failure.
    // If result contains a forbidden domain code point, domain-invalid-code-point
    // validation error, return failure."
    if (result.empty()) return std::nullopt;
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return result;
}

namespace detail {

bool append_parsed_host(std::string_view input, bool is_opaque, std::string& out, HostKind& kind) {
    // "If input starts with U+005B ([), then: if input does not end with U+005D (]),
    // IPv6-unclosed validation error, return failure. Return the result of IPv6 parsing
    // input with its leading U+005B ([) and trailing U+005D (]) removed."
    if (!input.empty() && input[0] == '[') {
        if (input.size() < 2 || input.back() != ']') return false;
        kind = HostKind::ipv6;
        return parse_ipv6(input.substr(1, input.size() - 2), out);
    }
    // "If isOpaque is true, then return the result of opaque-host parsing input."
    if (is_opaque) {
        // "If input contains a forbidden host code point, host-invalid-code-point
        // validation error, return failure. ... Return the result of running UTF-8
        // percent-encode on input using the C0 control percent-encode set."
        for (char c : input) {
            if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
        }
        kind = input.empty() ? HostKind::empty : HostKind::opaque;
        append_percent_encoded(out, input, c0_control_set);
        return true;
    }
    // "Let domain be the result of running UTF-8 decode without BOM on the
    // percent-decoding of input. Let asciiDomain be the result of running domain to
    // ASCII with domain and false."
    std::optional<std::string> ascii_domain;
    if (input.find('%') == std::string_view::npos) {
        ascii_domain = domain_to_ascii(input, false);
    } else {
        ascii_domain = domain_to_ascii(utf8_decode_without_bom(percent_decode(input)), false);
    }
    if (!ascii_domain) return false;
    // "If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain."
    if (ends_in_a_number(*ascii_domain)) {
        kind = HostKind::ipv4;
        return parse_ipv4(*ascii_domain, out);
    }
    kind = HostKind::domain;
    out += *ascii_domain;
    return true;
}

}  // namespace detail

std::optional<std::pair<std::string, HostKind>> parse_host(std::string_view input, bool is_opaque) {
    std::string out;
    HostKind kind = HostKind::none;
    if (!is_opaque && input.empty()) return std::nullopt;
    if (!append_parsed_host(input, is_opaque, out, kind)) return std::nullopt;
    return std::make_pair(std::move(out), kind);
}

}  // namespace pelorin::url
