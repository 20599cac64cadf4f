// Glob patterns over window and web-view labels: "*" matches any run of characters,
// "?" one character, "[abc]", "[a-z]" and "[!x]" / "[^x]" one character of (or not of)
// a class. The whole label must match; letter case counts. Characters are Unicode
// scalar values (the label is UTF-8). Immutable; usable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelorin {

class LabelPattern {
public:
    bool matches(std::string_view label) const;
    const std::string& source() const { return m_source; }

private:
    friend Result<LabelPattern> compile_label_pattern(std::string_view text);

    struct Range {
        char32_t first;
        char32_t last;
    };
    enum class Kind : unsigned char { literal, any_one, any_run, char_class };
    struct Element {
        Kind kind;
        bool negated = false;
        char32_t literal = 0;
        std::vector<Range> ranges;
    };

    std::string m_source;
    std::vector<Element> m_elements;
    bool m_plain = false;  // no special characters: compares as a string
};

[[nodiscard]] Result<LabelPattern> compile_label_pattern(std::string_view text);

}  // namespace pelorin
