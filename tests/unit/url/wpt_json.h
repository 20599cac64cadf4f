// Reading the web-platform-tests JSON data in tests/data/wpt, shared by the URL Pattern
// runner and the fuzzers' seed writer.
#pragma once

#include <string>

namespace pelorin::testing {

// The URLPattern API takes USVStrings: a lone surrogate becomes U+FFFD before anything
// sees it. The data file holds some as JSON escapes, which the JSON reader refuses.
inline std::string replace_lone_surrogates(const std::string& text) {
    auto surrogate_at = [&](std::size_t i, bool high) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
        auto value = std::stoul(text.substr(i + 2, 4), nullptr, 16);
        return high ? (value >= 0xD800 && value <= 0xDBFF) : (value >= 0xDC00 && value <= 0xDFFF);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += "\\\\";
            i += 2;
            continue;
        }
        if (surrogate_at(i, true)) {
            if (surrogate_at(i + 6, false)) {
                out += text.substr(i, 12);
                i += 12;
            } else {
                out += "\\ufffd";
                i += 6;
            }
            continue;
        }
        if (surrogate_at(i, false)) {
            out += "\\ufffd";
            i += 6;
            continue;
        }
        out += text[i++];
    }
    return out;
}

}  // namespace pelorin::testing
