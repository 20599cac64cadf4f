/*
 * Compiles a glob text into a list of elements and matches labels against it. Both the pattern and
 * each label are decoded into code points with the same lenient UTF-8 reader, so an invalid byte
 * becomes a one-byte character instead of an error. compile_label_pattern turns "*" runs, "?",
 * bracket classes and literals into elements, and notes when none of the special characters
 * occurs. matches then compares plain patterns byte for byte, and otherwise walks the elements
 * over the label with one back-track point.
 */
#include "url/label_pattern.h"

namespace pelorin {

namespace {

// Decodes one UTF-8 code point at `i`; a byte that starts no valid sequence reads as
// itself so that every label can be matched.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t length = b < 0x80             ? 1
                         : (b & 0xE0) == 0xC0 ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 1;
    // A lone byte, a lead byte with too few bytes left, or a byte that leads no sequence is
    // returned as its own value, and the reader advances one byte.
    if (length == 1 || i + length > s.size()) {
        ++i;
        return b;
    }
    char32_t c = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        // A missing continuation byte also falls back to the lead byte alone, so the next call
        // resumes on the byte after it.
        if ((t & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        c = (c << 6) | (t & 0x3F);
    }
    i += length;
    return c;
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) out += next_code_point(s, i);
    return out;
}

}  // namespace

Result<LabelPattern> compile_label_pattern(std::string_view text) {
    LabelPattern pattern;
    pattern.m_source = std::string(text);
    const std::u32string chars = decode(text);
    // Stays true only if no "*", "?" or "[" is seen; matches then skips decoding entirely.
    bool plain = true;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c == '*') {
            plain = false;
            // Consecutive stars match the same as one.
            if (pattern.m_elements.empty() ||
                pattern.m_elements.back().kind != LabelPattern::Kind::any_run)
                pattern.m_elements.push_back(
                    LabelPattern::Element{LabelPattern::Kind::any_run, false, 0, {}});
            continue;
        }
        if (c == '?') {
            plain = false;
            pattern.m_elements.push_back(
                LabelPattern::Element{LabelPattern::Kind::any_one, false, 0, {}});
            continue;
        }
        if (c == '[') {
            plain = false;
            LabelPattern::Element element{LabelPattern::Kind::char_class, false, 0, {}};
            std::size_t j = i + 1;
            if (j < chars.size() && (chars[j] == '!' || chars[j] == '^')) {
                element.negated = true;
                ++j;
            }
            // A "]" right after the opening bracket (and negation) is a member.
            bool first = true;
            bool closed = false;
            while (j < chars.size()) {
                char32_t m = chars[j];
                if (m == ']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                // A "-" just before the closing "]" is a plain member, so "[a-]" holds "a" and
                // "-".
                if (j + 2 < chars.size() && chars[j + 1] == '-' && chars[j + 2] != ']') {
                    char32_t last = chars[j + 2];
                    if (last < m)
                        return failf(
                            "invalid label pattern {}: reversed range in a character class", text);
                    element.ranges.push_back({m, last});
                    j += 3;
                } else {
                    element.ranges.push_back({m, m});
                    ++j;
                }
            }
            if (!closed) return failf("invalid label pattern {}: unclosed character class", text);
            pattern.m_elements.push_back(std::move(element));
            // j is the index of the closing "]", and the loop's ++i steps past it.
            i = j;
            continue;
        }
        LabelPattern::Element element{LabelPattern::Kind::literal, false, 0, {}};
        element.literal = c;
        pattern.m_elements.push_back(std::move(element));
    }
    pattern.m_plain = plain;
    return pattern;
}

// Greedy matching with one back-track point per star: linear in practice, and never
// worse than the product of the two lengths.
bool LabelPattern::matches(std::string_view label) const {
    // Byte comparison equals code-point comparison here, because both sides are decoded by the
    // same reader.
    if (m_plain) return label == m_source;
    const std::u32string chars = decode(label);
    auto element_matches = [](const Element& element, char32_t c) {
        switch (element.kind) {
            case Kind::literal: return element.literal == c;
            case Kind::any_one: return true;
            case Kind::char_class: {
                bool in = false;
                for (const Range& range : element.ranges)
                    in = in || (c >= range.first && c <= range.last);
                return in != element.negated;
            }
            // Stars are never consumed here; the loop below handles them.
            case Kind::any_run: return false;
        }
        return false;
    };
    // p indexes elements and s indexes label characters; star is the last star seen, and star_s is
    // the label position that star has absorbed up to.
    std::size_t p = 0, s = 0;
    std::size_t star = std::string::npos, star_s = 0;
    while (s < chars.size()) {
        if (p < m_elements.size() && m_elements[p].kind == Kind::any_run) {
            star = p++;
            star_s = s;
        } else if (p < m_elements.size() && element_matches(m_elements[p], chars[s])) {
            ++p;
            ++s;
        } else if (star != std::string::npos) {
            p = star + 1;
            s = ++star_s;
        } else {
            return false;
        }
    }
    while (p < m_elements.size() && m_elements[p].kind == Kind::any_run) ++p;
    return p == m_elements.size();
}

}  // namespace pelorin
