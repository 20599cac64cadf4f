// URL Pattern Standard, "Tokenizing": a pattern string becomes a token list that the
// pattern parser and the constructor string parser read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelorin::url::pattern {

enum class TokenType : std::uint8_t {
    open,            // "{"
    close,           // "}"
    regexp,          // "(" ... ")", the value without the parentheses
    name,            // ":" name, the value without the ":"
    char_,           // any other code point
    escaped_char,    // "\" and one code point, the value without the "\"
    other_modifier,  // "+" or "?"
    asterisk,        // "*"
    end,
    invalid_char,  // a tokenizing error under the lenient policy
};

struct Token {
    TokenType type;
    std::size_t index;  // offset of the token in the input
    std::string value;
};

// "tokenize policy": "strict" fails on a tokenizing error, "lenient" records it as an
// "invalid-char" token and goes on (the constructor string parser reads past them).
enum class TokenizePolicy : std::uint8_t { strict, lenient };

// "tokenize"
[[nodiscard]] Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// "is a valid name code point": the first code point of a name is an identifier start,
// "$" or "_"; the others an identifier part, "$", ZWNJ or ZWJ.
bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace pelorin::url::pattern
