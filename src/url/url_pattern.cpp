// URL Pattern Standard: tokenizer, pattern parser, regular expression and pattern
// string generation, constructor string parser, URLPatternInit processing and matching.
// Positions are byte offsets into UTF-8 text; the standard counts code points, which
// gives the same substrings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>

#include "url/percent_encode.h"
#include "url/url_pattern.h"

namespace pelorin::url {

using namespace detail;

namespace {

// The regexp text of a full wildcard. generate_regular_expression emits it for "*" parts, and
// add_part compares each group's regexp with it, so an explicit "(.*)" becomes a full_wildcard
// part just like "*".
constexpr std::string_view full_wildcard_regexp_value = ".*";

// Every failure in this file goes through this helper, so each message is "invalid URL pattern: "
// followed by a short reason, e.g. "invalid URL pattern: duplicate group name".
[[nodiscard]] std::unexpected<Error> type_error(std::string_view what) {
    return fail(std::string("invalid URL pattern: ") + std::string(what));
}

// ---------------------------------------------------------------------------------
// Code points in UTF-8

struct CodePoint {
    // The decoded scalar value, or U+FFFD when the bytes at the position do not form a sequence.
    char32_t value;
    // Byte offset just past the decoded sequence; callers continue scanning from here.
    std::size_t next;
};

// Decodes the code point at `i`; an invalid byte reads as U+FFFD of length 1.
CodePoint code_point_at(std::string_view s, std::size_t i) {
    // An ASCII byte is its own code point and takes one byte.
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, i + 1};
    // The lead byte's high bits give the length: 110xxxxx two, 1110xxxx three, 11110xxx four; a
    // continuation byte or a byte from 0xF8 up gives 0.
    std::size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // A bad lead byte or a sequence running past the end yields U+FFFD covering one byte, so
    // scanning advances by a single byte and never reads past the input.
    if (length == 0 || i + length > s.size()) return {0xFFFD, i + 1};
    // Keeps the payload bits of the lead byte. For "é" (C3 A9) the length is 2 and c starts as
    // 0x03; the loop then gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        // A byte that is not 10xxxxxx breaks the sequence; only the lead byte is consumed, and the
        // following bytes are examined afresh on later calls.
        if ((t & 0xC0) != 0x80) return {0xFFFD, i + 1};
        c = (c << 6) | (t & 0x3F);
    }
    return {c, i + length};
}

// "A valid name code point": the first code point of a name is an identifier start,
// "$" or "_"; the others an identifier part, "$", ZWNJ or ZWJ.
bool is_valid_name_code_point(char32_t c, bool first) {
    // Digits lack ID_Start, so a name can never begin with a digit; generate_pattern_string relies
    // on this to tell written names from assigned numbers.
    if (first) {
        return c == '$' || c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
    }
    // Later code points accept ID_Continue, which includes ASCII digits, so ":id2" names "id2".
    return c == '$' || c == 0x200C || c == 0x200D ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

// ---------------------------------------------------------------------------------
// Tokenizer

enum class TokenType : std::uint8_t {
    // open and close are "{" and "}", other_modifier is "+" or "?", asterisk is "*", end closes
    // every successful token list, and invalid_char appears only under the lenient policy.
    open, close, regexp, name, char_, escaped_char, other_modifier, asterisk, end, invalid_char
};

// One lexical unit. For name, regexp and escaped_char tokens the value excludes the introducing
// ":", parentheses or backslash, while index still points at that introducing character.
struct Token {
    TokenType type;
    std::size_t index;  // position of the token in the input
    std::string value;
};

enum class TokenizePolicy : std::uint8_t { strict, lenient };

// Single use: run moves the collected tokens out, so a Tokenizer cannot be run twice. It only
// views the input, so the caller's string must outlive run.
class Tokenizer {
public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : m_input(input), m_policy(policy) {}

    Result<std::vector<Token>> run();

private:
    // Records a token starting at m_index whose value is the given substring, then moves m_index
    // to next_position, where the next token begins.
    void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                   std::size_t value_length) {
        m_tokens.push_back(Token{type, m_index, std::string(m_input.substr(value_position, value_length))});
        m_index = next_position;
    }
    // Used for one-code-point tokens: the value is the code point just read, from m_index to
    // m_next_index.
    void add_token_default(TokenType type) { add_token(type, m_next_index, m_index, m_next_index - m_index); }
    // "process a tokenizing error"
    Status error(std::size_t next_position, std::size_t value_position) {
        // Strict mode aborts the whole tokenization with a type error.
        if (m_policy == TokenizePolicy::strict) return type_error("tokenizer error");
        // Lenient mode turns value_position..next_position into an invalid_char token and resumes
        // scanning at next_position.
        add_token(TokenType::invalid_char, next_position, value_position, next_position - value_position);
        return {};
    }
    // Decodes the code point at index into m_code_point and m_next_index without moving m_index,
    // so lookahead leaves the token start unchanged.
    void seek_and_get_next(std::size_t index) {
        auto cp = code_point_at(m_input, index);
        m_code_point = cp.value;
        m_next_index = cp.next;
    }

    std::string_view m_input;
    TokenizePolicy m_policy;
    std::vector<Token> m_tokens;
    // Byte offset where the token being scanned starts.
    std::size_t m_index = 0;
    // Byte offset just past the code point last decoded by seek_and_get_next.
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;
};

// Scans left to right, one token per loop pass; each branch ends by adding a token (which advances
// m_index) or by a tokenizing error, and in lenient mode that error also adds a token past
// m_index, so the loop always progresses.
Result<std::vector<Token>> Tokenizer::run() {
    const std::size_t n = m_input.size();
    while (m_index < n) {
        seek_and_get_next(m_index);
        char32_t c = m_code_point;
        if (c == '*') {
            add_token_default(TokenType::asterisk);
            continue;
        }
        // Both "+" and "?" share one token type; PatternParser later reads the value to tell the
        // modifiers apart.
        if (c == '+' || c == '?') {
            add_token_default(TokenType::other_modifier);
            continue;
        }
        if (c == '\\') {
            // "If tokenizer's index is equal to tokenizer's input's code point length − 1:
            // run process a tokenizing error."
            if (m_next_index >= n) {
                // A lone trailing backslash: in lenient mode it becomes an invalid_char token and,
                // with m_index now equal to n, the loop ends.
                if (auto s = error(m_next_index, m_index); !s) return std::unexpected(s.error());
                continue;
            }
            // The escaped code point is the token value; the token still starts at the backslash
            // because add_token records m_index.
            std::size_t escaped_index = m_next_index;
            seek_and_get_next(escaped_index);
            add_token(TokenType::escaped_char, m_next_index, escaped_index, m_next_index - escaped_index);
            continue;
        }
        if (c == '{') {
            add_token_default(TokenType::open);
            continue;
        }
        if (c == '}') {
            add_token_default(TokenType::close);
            continue;
        }
        if (c == ':') {
            // Name code points are gathered starting just after the ":".
            std::size_t name_position = m_next_index;
            const std::size_t name_start = name_position;
            while (name_position < n) {
                seek_and_get_next(name_position);
                // Stops at the first code point that cannot continue the name; name_position then
                // marks the end, e.g. ":id/" stops at "/" giving the name "id".
                if (!is_valid_name_code_point(m_code_point, name_position == name_start)) break;
                name_position = m_next_index;
            }
            if (name_position <= name_start) {
                if (auto s = error(name_start, m_index); !s) return std::unexpected(s.error());
                continue;
            }
            add_token(TokenType::name, name_position, name_start, name_position - name_start);
            continue;
        }
        if (c == '(') {
            // Counts open parentheses; the regexp ends at the ")" that brings depth back to zero.
            int depth = 1;
            std::size_t regexp_position = m_next_index;
            const std::size_t regexp_start = regexp_position;
            bool failed = false;
            while (regexp_position < n) {
                seek_and_get_next(regexp_position);
                // "If the result of running is ASCII given tokenizer's code point is false:"
                if (m_code_point >= 0x80) {
                    if (auto s = error(regexp_start, m_index); !s) return std::unexpected(s.error());
                    failed = true;
                    break;
                }
                // A group may not open with "?", so a pattern text "(?:x)" is rejected right after
                // its outer "(".
                if (regexp_position == regexp_start && m_code_point == '?') {
                    // On any error inside the group, lenient mode marks only the "(" as
                    // invalid_char and resumes after it, so the group text is then tokenized as
                    // ordinary characters.
                    if (auto s = error(regexp_start, m_index); !s) return std::unexpected(s.error());
                    failed = true;
                    break;
                }
                // A backslash and the code point after it are kept together, so an escaped ")"
                // neither closes the group nor changes depth.
                if (m_code_point == '\\') {
                    if (m_next_index >= n) {
                        if (auto s = error(regexp_start, m_index); !s) return std::unexpected(s.error());
                        failed = true;
                        break;
                    }
                    seek_and_get_next(m_next_index);
                    if (m_code_point >= 0x80) {
                        if (auto s = error(regexp_start, m_index); !s) return std::unexpected(s.error());
                        failed = true;
                        break;
                    }
                    // Both bytes of the escape stay in the token value; only the scan position
                    // moves past them.
                    regexp_position = m_next_index;
                    continue;
                }
                // Only the ")" matching the outer "(" ends the token; regexp_position then points
                // past it.
                if (m_code_point == ')') {
                    --depth;
                    if (depth == 0) {
                        regexp_position = m_next_index;
                        break;
                    }
                } else if (m_code_point == '(') {
                    // A nested "(" must start a non-capturing or lookaround group, so the next
                    // code point has to be "?"; "(a(b))" is an error while "(a(?:b))" is accepted.
                    ++depth;
                    if (m_next_index >= n) {
                        if (auto s = error(regexp_start, m_index); !s) return std::unexpected(s.error());
                        failed = true;
                        break;
                    }
                    std::size_t after = m_next_index;
                    seek_and_get_next(after);
                    if (m_code_point != '?') {
                        if (auto s = error(regexp_start, m_index); !s) return std::unexpected(s.error());
                        failed = true;
                        break;
                    }
                    // Rewinds to the "?" so the next pass reads it as ordinary content; since it
                    // is not at regexp_start, the leading-"?" check does not fire.
                    m_next_index = after;
                }
                regexp_position = m_next_index;
            }
            // The error was already handled and m_index moved past the "(", so scanning resumes
            // there.
            if (failed) continue;
            // Input ended before the closing ")" was found.
            if (depth != 0) {
                if (auto s = error(regexp_start, m_index); !s) return std::unexpected(s.error());
                continue;
            }
            // Excludes the closing ")": for "(abc)" at offset 0, regexp_start is 1 and
            // regexp_position is 5, giving 5 − 1 − 1 = 3 bytes, "abc".
            std::size_t regexp_length = regexp_position - regexp_start - 1;
            // "()" holds no expression and is an error.
            if (regexp_length == 0) {
                if (auto s = error(regexp_start, m_index); !s) return std::unexpected(s.error());
                continue;
            }
            add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
            continue;
        }
        // Every other code point, including "/", ".", "@" and "#", is a plain char token.
        add_token_default(TokenType::char_);
    }
    // The end token has an empty value and the input's length as its index; PatternParser requires
    // it and the constructor string parser uses it as the final token.
    add_token(TokenType::end, m_index, m_index, 0);
    return std::move(m_tokens);
}

// ---------------------------------------------------------------------------------
// Parts and the pattern parser

enum class PartType : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
// optional is "?", zero_or_more "*", one_or_more "+".
enum class Modifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

// One piece of a parsed pattern. value is literal text for fixed_text, the regexp body for regexp,
// and empty for both wildcard kinds; name is empty only for fixed_text; prefix and suffix are
// canonicalized text around a group.
struct Part {
    PartType type;
    std::string value;
    Modifier modifier = Modifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// Per-component settings. delimiter is the character a segment wildcard cannot cross; prefix is
// the character that may be absorbed as a group's prefix.
struct Options {
    std::string_view delimiter;  // one code point or empty
    std::string_view prefix;     // one code point or empty
    bool ignore_case = false;
};

// Used for protocol, username, password, port, search, hash and non-special pathnames: there is no
// delimiter, so ":x" there matches any non-empty text.
constexpr Options default_options{"", "", false};
// Hostnames: a segment wildcard stops at "." and no character is taken as a prefix.
constexpr Options hostname_options{".", "", false};
// Pathnames of special-scheme patterns: wildcards stop at "/" and a "/" before a group becomes its
// prefix, so "/:id?" makes the slash optional too.
constexpr Options pathname_options{"/", "/", false};

using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

// Maps a modifier back to its pattern and regexp spelling; none yields the empty string.
std::string_view modifier_string(Modifier m) {
    switch (m) {
        case Modifier::zero_or_more: return "*";
        case Modifier::optional: return "?";
        case Modifier::one_or_more: return "+";
        case Modifier::none: return "";
    }
    return "";
}

// "escape a regexp string": a backslash before . + * ? ^ $ { } ( ) [ ] | / \.
std::string escape_regexp_string(std::string_view input) {
    std::string result;
    for (char c : input) {
        // std::strchr also finds the terminating NUL, so the c != '\0' test keeps a NUL byte from
        // being escaped.
        if (std::strchr(".+*?^${}()[]|/\\", c) != nullptr && c != '\0') result += '\\';
        result += c;
    }
    return result;
}

// "escape a pattern string": a backslash before + * ? : { } ( ) \.
std::string escape_pattern_string(std::string_view input) {
    std::string result;
    for (char c : input) {
        // Same NUL guard as in escape_regexp_string.
        if (std::strchr("+*?:{}()\\", c) != nullptr && c != '\0') result += '\\';
        result += c;
    }
    return result;
}

// "generate a segment wildcard regexp": "[^" + escaped delimiter + "]+?".
std::string segment_wildcard_regexp(const Options& options) {
    // With the delimiter "/" this gives "[^\/]+?"; with an empty delimiter it gives "[^]+?", which
    // relies on PCRE2_ALLOW_EMPTY_CLASS to mean any code point.
    return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// Turns strict tokens into Parts. Adjacent literal text collects in m_pending_fixed_value and
// becomes one fixed_text part when a group or the end is reached; prefixes, suffixes and fixed
// text pass through the encoding callback before they are stored.
class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, const EncodingCallback& encode, const Options& options)
        : m_tokens(std::move(tokens)), m_encode(encode), m_options(options),
          m_segment_wildcard_regexp(segment_wildcard_regexp(options)) {}

    Result<std::vector<Part>> run();

private:
    // Consumes the current token only if it has the given type. Every successful token list ends
    // with an end token that only consume_required consumes, so m_index stays in range until that
    // token is taken.
    const Token* try_consume(TokenType type) {
        const Token& token = m_tokens[m_index];
        if (token.type != type) return nullptr;
        ++m_index;
        return &token;
    }
    const Token* try_consume_modifier() {
        if (auto* t = try_consume(TokenType::other_modifier)) return t;
        return try_consume(TokenType::asterisk);
    }
    // "*" is only a wildcard when no name precedes it; after a name it is left for
    // try_consume_modifier, so ":path*" is a named segment wildcard repeated zero or more times.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = try_consume(TokenType::regexp);
        if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
        return token;
    }
    Status consume_required(TokenType type) {
        if (try_consume(type) == nullptr) return type_error("unexpected token");
        return {};
    }
    // Joins the values of consecutive char and escaped_char tokens; escapes have already lost
    // their backslash, so "\:" contributes ":".
    std::string consume_text() {
        std::string result;
        while (true) {
            const Token* token = try_consume(TokenType::char_);
            if (token == nullptr) token = try_consume(TokenType::escaped_char);
            if (token == nullptr) break;
            result += token->value;
        }
        return result;
    }
    Status maybe_add_part_from_pending_fixed_value();
    Status add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
                    std::string suffix, const Token* modifier_token);

    // Owned copy of the tokens; m_encode and m_options are references, so the callback and options
    // must outlive run.
    std::vector<Token> m_tokens;
    const EncodingCallback& m_encode;
    const Options& m_options;
    // Computed once so add_part can recognise a regexp group spelled exactly like the segment
    // wildcard.
    std::string m_segment_wildcard_regexp;
    std::vector<Part> m_parts;
    std::string m_pending_fixed_value;
    std::size_t m_index = 0;
    // Counter for the names "0", "1", ... given to unnamed groups, in the order the groups appear.
    int m_next_numeric_name = 0;
};

// Flushes the collected literal text as a single fixed_text part. An empty buffer adds nothing; on
// an encoding failure the buffer is left as it was and the error is returned.
Status PatternParser::maybe_add_part_from_pending_fixed_value() {
    if (m_pending_fixed_value.empty()) return {};
    auto encoded = m_encode(m_pending_fixed_value);
    if (!encoded) return std::unexpected(encoded.error());
    m_pending_fixed_value.clear();
    m_parts.push_back(Part{PartType::fixed_text, std::move(*encoded), Modifier::none, "", "", ""});
    return {};
}

Status PatternParser::add_part(std::string prefix, const Token* name_token,
                               const Token* regexp_or_wildcard_token, std::string suffix,
                               const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token != nullptr) {
        if (modifier_token->value == "?") modifier = Modifier::optional;
        else if (modifier_token->value == "*") modifier = Modifier::zero_or_more;
        else if (modifier_token->value == "+") modifier = Modifier::one_or_more;
    }
    // A "{...}" group with no name, regexp or modifier is just literal text, so "{abc}" merges
    // with the surrounding text.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == Modifier::none) {
        m_pending_fixed_value += prefix;
        return {};
    }
    if (auto s = maybe_add_part_from_pending_fixed_value(); !s) return s;
    // A group with a modifier but no name or regexp becomes a fixed_text part carrying the
    // modifier, e.g. "{.html}?"; "{}?" produces nothing.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
        if (prefix.empty()) return {};
        auto encoded = m_encode(prefix);
        if (!encoded) return std::unexpected(encoded.error());
        m_parts.push_back(Part{PartType::fixed_text, std::move(*encoded), modifier, "", "", ""});
        return {};
    }
    // The regexp body is the segment wildcard for a bare name, ".*" for "*", or the regexp token's
    // text.
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr) {
        regexp_value = m_segment_wildcard_regexp;
    } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
        regexp_value = full_wildcard_regexp_value;
    } else {
        regexp_value = regexp_or_wildcard_token->value;
    }
    PartType type = PartType::regexp;
    // Classification is by text, so "([^\/]+?)" in a pathname is stored as a segment wildcard and
    // "(.*)" as a full wildcard, with the value cleared in both cases.
    if (regexp_value == m_segment_wildcard_regexp) {
        type = PartType::segment_wildcard;
        regexp_value.clear();
    } else if (regexp_value == full_wildcard_regexp_value) {
        type = PartType::full_wildcard;
        regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
        name = name_token->value;
    } else if (regexp_or_wildcard_token != nullptr) {
        name = std::to_string(m_next_numeric_name++);
    }
    // Names must be unique within a component; fixed_text parts have empty names and are skipped
    // by the !name.empty() test.
    for (const Part& part : m_parts) {
        if (part.name == name && !name.empty()) return type_error("duplicate group name");
    }
    // Prefix and suffix are canonicalized like any other text, and a failure rejects the whole
    // pattern.
    auto encoded_prefix = m_encode(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = m_encode(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    m_parts.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
                           std::move(*encoded_suffix)});
    return {};
}

// Each pass consumes one construct: an optional char followed by a name or regexp/wildcard, a run
// of literal text, a "{...}" group, or else the end token.
Result<std::vector<Part>> PatternParser::run() {
    while (m_index < m_tokens.size()) {
        const Token* char_token = try_consume(TokenType::char_);
        const Token* name_token = try_consume(TokenType::name);
        // A single char directly before a group, such as the "/" in "/:id", is held as a possible
        // prefix.
        const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
        if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
            std::string prefix;
            if (char_token != nullptr) prefix = char_token->value;
            // Only the options' prefix character qualifies; any other char, like "-" in "-:id" or
            // anything in a hostname, goes back to the literal buffer.
            if (!prefix.empty() && prefix != m_options.prefix) {
                m_pending_fixed_value += prefix;
                prefix.clear();
            }
            // The literal text before the group must become its own part first, keeping parts in
            // input order.
            if (auto s = maybe_add_part_from_pending_fixed_value(); !s) return std::unexpected(s.error());
            const Token* modifier_token = try_consume_modifier();
            if (auto s = add_part(std::move(prefix), name_token, regexp_or_wildcard_token, "", modifier_token); !s)
                return std::unexpected(s.error());
            continue;
        }
        // A char not followed by a group, or an escaped char, is literal text.
        const Token* fixed_token = char_token;
        if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_char);
        if (fixed_token != nullptr) {
            m_pending_fixed_value += fixed_token->value;
            continue;
        }
        const Token* open_token = try_consume(TokenType::open);
        if (open_token != nullptr) {
            // Inside braces the text before the name or regexp is the prefix and the text after it
            // the suffix; a second group inside one pair of braces leaves the close brace
            // unconsumed and fails.
            std::string prefix = consume_text();
            name_token = try_consume(TokenType::name);
            regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
            std::string suffix = consume_text();
            if (auto s = consume_required(TokenType::close); !s) return std::unexpected(s.error());
            const Token* modifier_token = try_consume_modifier();
            if (auto s = add_part(std::move(prefix), name_token, regexp_or_wildcard_token, std::move(suffix),
                                  modifier_token);
                !s)
                return std::unexpected(s.error());
            continue;
        }
        if (auto s = maybe_add_part_from_pending_fixed_value(); !s) return std::unexpected(s.error());
        if (auto s = consume_required(TokenType::end); !s) return std::unexpected(s.error());
    }
    return std::move(m_parts);
}

// Pattern parsing always tokenizes strictly, so any tokenizing error fails the component.
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
    auto tokens = Tokenizer(input, TokenizePolicy::strict).run();
    if (!tokens) return std::unexpected(tokens.error());
    return PatternParser(std::move(*tokens), encode, options).run();
}

// "generate a regular expression and name list"
std::string generate_regular_expression(const std::vector<Part>& parts, const Options& options,
                                        std::vector<std::string>& names) {
    // Appends each non-fixed part's name to names, so the names line up with capture groups 1, 2,
    // ...; fixed text and prefix/suffix wrappers use only non-capturing groups.
    std::string result = "^";
    for (const Part& part : parts) {
        if (part.type == PartType::fixed_text) {
            // Unmodified literal text is emitted escaped, e.g. "a.b" becomes "a\.b".
            if (part.modifier == Modifier::none) {
                result += escape_regexp_string(part.value);
            } else {
                // A modifier on literal text applies to the whole text, so "{abc}?" becomes
                // "(?:abc)?".
                result += "(?:" + escape_regexp_string(part.value) + ")";
                result += modifier_string(part.modifier);
            }
            continue;
        }
        names.push_back(part.name);
        // Wildcard parts have empty values; their regexp text is rebuilt from the options.
        std::string regexp_value = part.value;
        if (part.type == PartType::segment_wildcard) regexp_value = segment_wildcard_regexp(options);
        else if (part.type == PartType::full_wildcard) regexp_value = full_wildcard_regexp_value;
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
                // A bare group keeps "?" outside the capture, so an absent optional group is
                // unset; "*" and "+" go inside, so the capture spans all repetitions.
                result += "(" + regexp_value + ")";
                result += modifier_string(part.modifier);
            } else {
                result += "((?:" + regexp_value + ")";
                result += modifier_string(part.modifier);
                result += ")";
            }
            continue;
        }
        if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
            // With a prefix or suffix the whole unit is optional together: "/:id?" in a pathname
            // yields "(?:\/([^\/]+?))?".
            result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                      escape_regexp_string(part.suffix) + ")";
            result += modifier_string(part.modifier);
            continue;
        }
        // For "*" and "+" one capture covers every repetition with prefix and suffix between them.
        // "/:p*" in a pathname gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?", so "/a/b" captures
        // "a/b".
        result += "(?:" + escape_regexp_string(part.prefix) + "((?:" + regexp_value + ")(?:" +
                  escape_regexp_string(part.suffix) + escape_regexp_string(part.prefix) + "(?:" + regexp_value +
                  "))*)" + escape_regexp_string(part.suffix) + ")";
        // "+" needs at least one repetition, so only "*" makes the unit optional.
        if (part.modifier == Modifier::zero_or_more) result += "?";
    }
    result += "$";
    return result;
}

// "generate a pattern string"
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
    // Writes the parts back as a pattern string that parses to the same parts, adding braces or a
    // backslash where plain concatenation would be read differently.
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            if (part.modifier == Modifier::none) {
                result += escape_pattern_string(part.value);
                continue;
            }
            result += "{" + escape_pattern_string(part.value) + "}";
            result += modifier_string(part.modifier);
            continue;
        }
        // Assigned names are digits and written names cannot start with one, so a leading digit
        // means the name is not printed.
        bool custom_name = !is_ascii_digit(part.name[0]);
        // A suffix, or a prefix that the parser would not absorb by itself, can only be written
        // inside braces.
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // A named segment wildcard followed directly by text that could continue the name, or by
        // an unnamed group, is braced: fixed text "x" after ":id" would re-read as ":idx", and
        // "(\d+)" would attach to :id as its regexp.
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == Modifier::none && next != nullptr && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::fixed_text) {
                if (!next->value.empty() && is_valid_name_code_point(code_point_at(next->value, 0).value, false))
                    needs_grouping = true;
            } else if (!next->name.empty() && is_ascii_digit(next->name[0])) {
                needs_grouping = true;
            }
        }
        // When this part has no prefix but the preceding text ends in the prefix character,
        // printing "/" then ":id" would make the parser take the "/" as a prefix, so braces are
        // used.
        if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
            previous->type == PartType::fixed_text && !previous->value.empty() && !options.prefix.empty() &&
            previous->value.back() == options.prefix[0]) {
            needs_grouping = true;
        }
        if (needs_grouping) result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name) result += ":" + part.name;
        if (part.type == PartType::regexp) {
            result += "(" + part.value + ")";
        } else if (part.type == PartType::segment_wildcard && !custom_name) {
            result += "(" + segment_wildcard_regexp(options) + ")";
        } else if (part.type == PartType::full_wildcard) {
            // An unnamed full wildcard prints as "*" unless it directly follows an unbraced,
            // unmodified group part, where "*" would read as that part's modifier; then "(.*)" is
            // written.
            if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                                 previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(";
                result += full_wildcard_regexp_value;
                result += ")";
            }
        }
        // A suffix starting with a name code point gets a backslash, so "{:id\x}" is not re-read
        // as the name "idx".
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(code_point_at(part.suffix, 0).value, false)) {
            result += "\\";
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) result += "}";
        result += modifier_string(part.modifier);
    }
    return result;
}

// ---------------------------------------------------------------------------------
// Canonicalisation: the URL parser's states run with a state override on a dummy URL.

std::string strip_tab_and_newline(std::string_view value) {
    // Drops ASCII tab, LF and CR anywhere in the value, as the URL parser does before parsing.
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// "canonicalize a protocol": parse value + "://dummy.invalid/" and take the scheme.
Result<std::string> canonicalize_protocol(std::string_view value) {
    // An empty protocol stays empty instead of failing the parse.
    if (value.empty()) return std::string();
    // A protocol that is not a valid scheme, e.g. "ht tp", makes the parse fail; otherwise the
    // scheme comes back lower-cased, so "HTTPS" gives "https".
    auto url = Url::parse(std::string(value) + "://dummy.invalid/");
    if (!url) return type_error("invalid protocol");
    return std::string(url->scheme());
}

// "canonicalize a username" / "canonicalize a password": the setters percent-encode
// with the userinfo percent-encode set.
Result<std::string> canonicalize_userinfo(std::string_view value) {
    // Has no failing path, so callers may dereference the result directly.
    std::string out;
    append_percent_encoded(out, strip_tab_and_newline(value), userinfo_set);
    return out;
}

// "canonicalize a hostname": the hostname state with state override. The host ends at
// "/", "?", "#" (and "\" for special URLs); a ":" outside brackets is a failure.
Result<std::string> canonicalize_hostname(std::string_view raw, bool special = true) {
    // special defaults to true; UrlPatternBuilder always uses that form, and process_init passes
    // false only for a set, non-special protocol.
    if (raw.empty()) return std::string();
    std::string value = strip_tab_and_newline(raw);
    std::size_t end = 0;
    bool inside_brackets = false;
    for (; end < value.size(); ++end) {
        char c = value[end];
        // Text from the first delimiter on is ignored: "example.com/x" canonicalizes as
        // "example.com".
        if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
        // A ":" outside brackets would start a port, so "example.com:80" fails, while "[::1]"
        // passes because its colons are inside brackets.
        if (c == ':' && !inside_brackets) return type_error("invalid hostname");
    }
    std::string_view buffer = std::string_view(value).substr(0, end);
    // An empty host is invalid for special URLs but allowed, as "", for others.
    if (buffer.empty()) {
        if (special) return type_error("invalid hostname");
        return std::string();
    }
    // The second argument selects the opaque-host parsing used for non-special URLs.
    auto host = parse_host(buffer, !special);
    if (!host) return type_error("invalid hostname");
    return std::move(host->first);
}

// "canonicalize an IPv6 hostname"
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    for (char c : value) {
        // Checks characters only, not address structure: "[::AB]" becomes "[::ab]", while "[::g]"
        // fails.
        if (hex_value(c) < 0 && c != '[' && c != ']' && c != ':') return type_error("invalid IPv6 hostname");
        result += ascii_lower(c);
    }
    return result;
}

// "canonicalize a port": the port state with state override reads the leading ASCII
// digits; a value without any is a failure, as is a port above 65535.
Result<std::string> canonicalize_port(std::string_view raw, std::optional<std::string_view> protocol = std::nullopt) {
    // An empty port stays empty.
    if (raw.empty()) return std::string();
    std::string value = strip_tab_and_newline(raw);
    std::size_t digits = 0;
    std::uint32_t port = 0;
    // Reads leading digits only, so "8080abc" yields "8080"; the check after each digit rejects
    // "65536" before the value can grow further.
    while (digits < value.size() && is_ascii_digit(value[digits])) {
        port = port * 10 + static_cast<std::uint32_t>(value[digits] - '0');
        if (port > 65535) return type_error("invalid port");
        ++digits;
    }
    if (digits == 0) {
        // Reached when the value held only tabs and newlines, which strip to nothing; any other
        // value without digits fails.
        if (value.empty()) return std::string();
        return type_error("invalid port");
    }
    if (protocol) {
        auto default_value = default_port(*protocol);
        // With a protocol, the default port is dropped: "443" with "https" becomes "".
        if (default_value && *default_value == port) return std::string();
    }
    return std::to_string(port);
}

bool is_double_dot_segment(std::string_view s) {
    // Matches ".." with either dot percent-encoded, case-insensitively, e.g. "%2E." or ".%2e".
    auto lower = [](std::string_view t) {
        std::string r(t);
        for (char& c : r) c = ascii_lower(c);
        return r;
    };
    std::string l = lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool is_single_dot_segment(std::string_view s) {
    // (s[2] | 0x20) folds "E" to "e", so "%2E" and "%2e" both count as ".".
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// The path state with state override on a URL with an empty path: "?" and "#" are
// part of the path (and percent-encoded); dot segments are applied.
std::string canonical_path(std::string_view input, bool special) {
    // Builds the path segment by segment, each added as "/" + segment; buffer holds the current
    // segment as it is read.
    std::string path;
    std::string buffer;
    std::size_t p = 0;
    while (true) {
        bool end = p >= input.size();
        char c = end ? '\0' : input[p];
        // The end of input also closes the last segment; slash records whether a separator follows
        // it.
        if (end || c == '/' || (special && c == '\\')) {
            bool slash = !end;
            // ".." drops the last segment; at the end of input a "/" is added so the path keeps a
            // trailing slash. For "a/.." the path goes "/a", then "", then "/".
            if (is_double_dot_segment(buffer)) {
                std::size_t last = path.rfind('/');
                if (last != std::string::npos) path.resize(last);
                if (!slash) path += '/';
            } else if (is_single_dot_segment(buffer)) {
                // "." adds nothing, except a trailing "/" when it is the last segment.
                if (!slash) path += '/';
            } else {
                path += '/';
                path += buffer;
            }
            buffer.clear();
            if (end) break;
        } else {
            // Bytes in path_set are percent-encoded before they join the segment.
            if (in_set(static_cast<unsigned char>(c), path_set)) {
                append_percent_encoded_byte(buffer, static_cast<unsigned char>(c));
            } else {
                buffer += c;
            }
        }
        ++p;
    }
    return path;
}

// "canonicalize a pathname": parse "/-" + value (when value does not start with "/")
// from the path start state and drop the "/-" again.
Result<std::string> canonicalize_pathname(std::string_view raw) {
    if (raw.empty()) return std::string();
    std::string value = strip_tab_and_newline(raw);
    bool leading_slash = !value.empty() && value[0] == '/';
    // A value without a leading slash is given the prefix "/-", e.g. "foo" becomes "/-foo", so
    // canonical_path always sees an absolute path.
    std::string modified = leading_slash ? value : "/-" + value;
    // path start state: a leading "/" is consumed before the path state.
    std::string_view rest(modified);
    // The path start state consumes one leading "/", since canonical_path adds "/" before each
    // segment itself.
    if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    std::string result = canonical_path(rest, false);
    // "If leadingSlash is false, set result to the code point substring from 2 to the
    // end of the string within result." A ".." can leave fewer than two code points.
    if (!leading_slash) result = result.size() > 2 ? result.substr(2) : std::string();
    return result;
}

// "canonicalize an opaque pathname": the opaque path state with state override.
Result<std::string> canonicalize_opaque_pathname(std::string_view raw) {
    std::string out;
    // Opaque paths are encoded only with c0_control_set; "/" and dot segments are kept as written.
    append_percent_encoded(out, strip_tab_and_newline(raw), c0_control_set);
    return out;
}

// "canonicalize a search": the query state with state override on a non-special URL.
Result<std::string> canonicalize_search(std::string_view raw) {
    std::string out;
    // No "?" is stripped here; process_init removes one leading "?" before calling.
    append_percent_encoded(out, strip_tab_and_newline(raw), query_set);
    return out;
}

// "canonicalize a hash": the fragment state with state override.
Result<std::string> canonicalize_hash(std::string_view raw) {
    std::string out;
    // Likewise process_init strips the leading "#" before this runs.
    append_percent_encoded(out, strip_tab_and_newline(raw), fragment_set);
    return out;
}

// ---------------------------------------------------------------------------------
// Processing a URLPatternInit

enum class InitType : std::uint8_t { pattern, url };

std::string process_base_url_string(std::string_view input, InitType type) {
    // In pattern mode values copied from the base URL are escaped, so characters like "*" or "("
    // in the base match literally.
    if (type != InitType::pattern) return std::string(input);
    return escape_pattern_string(input);
}

// Pattern mode also counts "\/" and "{/" as absolute, since an escaped or braced slash still
// begins the path.
bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::url) return false;
    if (input.size() < 2) return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Pattern mode keeps values as pattern text; url mode canonicalizes each value as the URL parser
// would, so the result can be matched directly. Missing components come from base_url only when no
// earlier component was given.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
    UrlPatternInit result;
    if (type == InitType::url) {
        // url mode starts every component at "", so each has a value to match; pattern mode leaves
        // missing ones unset for UrlPatternBuilder to fill with "*".
        result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
            result.search = result.hash = std::string();
    }
    std::optional<Url> base_url;
    if (init.base_url) {
        base_url = Url::parse(*init.base_url);
        // A base URL that does not parse fails processing.
        if (!base_url) return type_error("invalid base URL");
        const Url& b = *base_url;
        if (!init.protocol) result.protocol = process_base_url_string(b.scheme(), type);
        // Username and password come from the base only in url mode; a pattern never inherits
        // them.
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username)
            result.username = process_base_url_string(b.username(), type);
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password)
            result.password = process_base_url_string(b.password(), type);
        // Each later component is inherited only if init sets none of the components before it; an
        // init with a hostname, for instance, inherits only the protocol.
        if (!init.protocol && !init.hostname) result.hostname = process_base_url_string(b.hostname(), type);
        // The port is digits only and needs no escaping.
        if (!init.protocol && !init.hostname && !init.port) result.port = std::string(b.port());
        if (!init.protocol && !init.hostname && !init.port && !init.pathname)
            result.pathname = process_base_url_string(b.pathname(), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
            result.search = process_base_url_string(b.query().value_or(""), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
            result.hash = process_base_url_string(b.fragment().value_or(""), type);
    }
    if (init.protocol) {
        // "process protocol for init": strip one trailing ":".
        std::string_view stripped(*init.protocol);
        // Only one trailing ":" is removed, so "https:" gives "https".
        if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
        if (type == InitType::pattern) {
            result.protocol = std::string(stripped);
        } else {
            // A protocol that is not a valid scheme fails the whole init in url mode.
            auto value = canonicalize_protocol(stripped);
            if (!value) return std::unexpected(value.error());
            result.protocol = std::move(*value);
        }
    }
    if (init.username) {
        if (type == InitType::pattern) {
            result.username = init.username;
        } else {
            result.username = *canonicalize_userinfo(*init.username);
        }
    }
    if (init.password) {
        if (type == InitType::pattern) {
            result.password = init.password;
        } else {
            result.password = *canonicalize_userinfo(*init.password);
        }
    }
    if (init.hostname) {
        if (type == InitType::pattern) {
            result.hostname = init.hostname;
        } else {
            std::string_view protocol = result.protocol ? std::string_view(*result.protocol) : std::string_view();
            // The hostname is parsed as special unless a protocol is set and is non-special; with
            // no protocol it is treated as special.
            auto value = canonicalize_hostname(*init.hostname, protocol.empty() || is_special_scheme(protocol));
            if (!value) return std::unexpected(value.error());
            result.hostname = std::move(*value);
        }
    }
    if (init.port) {
        if (type == InitType::pattern) {
            result.port = init.port;
        } else {
            // Passing the protocol lets a default port drop to "": port "443" with protocol
            // "https" becomes "".
            auto value = canonicalize_port(*init.port, result.protocol ? std::optional<std::string_view>(*result.protocol)
                                                                       : std::nullopt);
            if (!value) return std::unexpected(value.error());
            result.port = std::move(*value);
        }
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative pathname joins the base's directory: base "/a/b" and pathname "c" give
        // "/a/c". Opaque base paths, and base paths without any "/", leave it unchanged.
        if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            std::string base_path = process_base_url_string(base_url->pathname(), type);
            std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        if (type == InitType::pattern) {
            result.pathname = std::move(pathname);
        } else {
            std::string_view protocol = result.protocol ? std::string_view(*result.protocol) : std::string_view();
            // Special or missing protocols use path canonicalization with dot segments; others get
            // only the opaque-path encoding.
            auto value = (protocol.empty() || is_special_scheme(protocol)) ? canonicalize_pathname(pathname)
                                                                            : canonicalize_opaque_pathname(pathname);
            if (!value) return std::unexpected(value.error());
            result.pathname = std::move(*value);
        }
    }
    if (init.search) {
        std::string_view stripped(*init.search);
        // One leading "?" is dropped; in url mode the rest is percent-encoded, in pattern mode
        // kept as written.
        if (!stripped.empty() && stripped[0] == '?') stripped.remove_prefix(1);
        result.search = type == InitType::pattern ? std::string(stripped) : *canonicalize_search(stripped);
    }
    if (init.hash) {
        std::string_view stripped(*init.hash);
        // Same for a leading "#" in the hash.
        if (!stripped.empty() && stripped[0] == '#') stripped.remove_prefix(1);
        result.hash = type == InitType::pattern ? std::string(stripped) : *canonicalize_hash(stripped);
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------
// A compiled component

class CompiledComponent {
public:
    // The normalized pattern from generate_pattern_string, returned by UrlPattern's component
    // getters.
    std::string pattern_string;
    // The generated "^...$" expression before the class set rewrite.
    std::string regexp_source;
    // Names of capture groups 1..n in order; group_is_bare_optional runs parallel to it.
    std::vector<std::string> group_names;
    // Per group: the group is "(R)?" with nothing around it. ECMAScript rejects an
    // iteration of a quantified atom that matches the empty string (RepeatMatcher), so
    // such a group is undefined where PCRE2 captures "".
    std::vector<bool> group_is_bare_optional;
    // True when some part was written as an explicit "(...)" regexp rather than a name or
    // wildcard.
    bool has_regexp_groups = false;
    // Shortcuts that give the same answers as the regular expression.
    bool matches_everything = false;           // "*": ^(.*)$
    // Holds the concatenated literal text when the expression can only match that exact string; an
    // empty pattern gives "" and so matches only empty input.
    std::optional<std::string> exact_text;     // only fixed text, no modifiers, case-sensitive
    // Owned compiled expression, freed by the destructor; copying is deleted so it is never freed
    // twice.
    pcre2_code* code = nullptr;

    CompiledComponent() = default;
    CompiledComponent(const CompiledComponent&) = delete;
    CompiledComponent& operator=(const CompiledComponent&) = delete;
    ~CompiledComponent() {
        if (code != nullptr) pcre2_code_free(code);
    }

    // Runs the expression; fills `groups` (one entry per name) when given.
    bool match(std::string_view input, std::vector<std::optional<std::string>>* groups) const;
};

namespace {

// PCRE2 accepts constructs that are syntax errors in an ECMAScript pattern with the
// "u"/"v" flag; they must fail as RegExpCreate would. Checked: escapes (in that mode
// only syntax characters, "/", "-" in a class and the defined escapes may follow "\"),
// group openers "(?" other than "(?:", "(?=", "(?!", "(?<=", "(?<!", "(?<name>" and
// modifier groups, and possessive quantifiers.
bool is_ecmascript_regexp(std::string_view source) {
    // in_class tracks being between "[" and "]", where a different set of escapes is allowed.
    bool in_class = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (c == '\\') {
            // A trailing lone backslash is invalid.
            if (i + 1 >= source.size()) return false;
            char e = source[++i];
            // Identity escapes of syntax characters and "/" are always allowed.
            if (std::strchr("^$\\.*+?()[]{}|/", e) != nullptr) continue;
            // Character class escapes and control-character escapes.
            if (std::strchr("dDwWsSfnrtv", e) != nullptr) continue;
            // Word-boundary assertions only outside a class; inside one, "\b" is backspace and
            // "\-" is allowed.
            if (!in_class && (e == 'b' || e == 'B')) continue;
            if (in_class && (e == '-' || e == 'b')) continue;
            if (e == '0') {
                // "\0" is NUL only when no digit follows; "\01" is rejected.
                if (i + 1 < source.size() && is_ascii_digit(source[i + 1])) return false;
                continue;
            }
            if (e >= '1' && e <= '9') {
                if (in_class) return false;
                continue;  // a back-reference; PCRE2 rejects one to a missing group
            }
            if (e == 'c') {
                // "\c" needs an ASCII letter, as in "\cJ"; the letter is skipped.
                if (i + 1 >= source.size() || !is_ascii_alpha(source[i + 1])) return false;
                ++i;
                continue;
            }
            if (e == 'x') {
                // "\x" needs exactly two hex digits, as in "\x41", and both are skipped.
                if (i + 2 >= source.size() || hex_value(source[i + 1]) < 0 || hex_value(source[i + 2]) < 0) return false;
                i += 2;
                continue;
            }
            // These escapes pass through with their bodies left to PCRE2.
            if (e == 'u' || e == 'p' || e == 'P' || e == 'k' || e == 'q') continue;
            // Any other escaped character, such as "\a" or "\z", is rejected.
            return false;
        }
        if (in_class) {
            // Inside a class only the closing "]" matters here; escapes were handled above.
            if (c == ']') in_class = false;
            continue;
        }
        if (c == '[') {
            in_class = true;
            if (i + 1 < source.size() && source[i + 1] == ']') ++i;  // "[]" matches nothing
            else if (i + 2 < source.size() && source[i + 1] == '^' && source[i + 2] == ']') i += 2;
            continue;
        }
        if (c == '(' && i + 1 < source.size() && source[i + 1] == '?') {
            std::string_view rest = source.substr(i + 2);
            // Accepted openers: non-capturing, lookahead and lookbehind groups.
            if (rest.starts_with(":") || rest.starts_with("=") || rest.starts_with("!") || rest.starts_with("<=") ||
                rest.starts_with("<!")) {
                continue;
            }
            // "(?<" followed by something other than "=" or "!" is a named group.
            if (rest.starts_with("<") && rest.size() > 1 && rest[1] != '=' && rest[1] != '!') continue;
            // Modifier groups "(?ims-ims:".
            std::size_t k = 0;
            while (k < rest.size() && (rest[k] == 'i' || rest[k] == 'm' || rest[k] == 's' || rest[k] == '-')) ++k;
            // "(?i:" or "(?-s:" are accepted; "(?i)" without ":" and any other "(?" form fail.
            if (k > 0 && k < rest.size() && rest[k] == ':') continue;
            return false;
        }
        // A "+" right after a quantifier is PCRE2's possessive form, which is rejected here: "a*+"
        // and "a{2}+" fail.
        if ((c == '*' || c == '+' || c == '?' || c == '}') && i + 1 < source.size() && source[i + 1] == '+') {
            return false;
        }
    }
    return true;
}

// The "v" flag's class set notation (nested classes, "--" subtraction, "&&"
// intersection) has no counterpart in PCRE2 10.42. A class that uses it is rewritten
// into lookarounds over plain classes, which match the same code point:
//   [A--B]  ->  (?:(?!B)A)        [A&&B]  ->  (?:(?=B)A)
//   [AB]    ->  (?:A|B)           [^X]    ->  (?:(?!X)[\s\S])
// The rewrite adds no capturing group, so group numbers stay as they were.
class ClassSetRewriter {
public:
    explicit ClassSetRewriter(std::string_view source) : m_source(source) {}

    // Returns the rewritten source, or nullopt when a class is malformed.
    std::optional<std::string> run() {
        std::string out;
        std::size_t i = 0;
        while (i < m_source.size()) {
            char c = m_source[i];
            // Escaped characters are copied as pairs so "\[" never starts a class.
            if (c == '\\' && i + 1 < m_source.size()) {
                out.append(m_source.substr(i, 2));
                i += 2;
                continue;
            }
            if (c == '[') {
                std::size_t end = i;
                bool uses_set_notation = false;
                // A class without its closing "]" makes the whole source invalid.
                if (!scan_class(i, end, uses_set_notation)) return std::nullopt;
                if (!uses_set_notation) {
                    // Classes without set notation are copied unchanged.
                    out.append(m_source.substr(i, end - i));
                } else {
                    std::size_t p = i;
                    auto translated = translate_class(p);
                    if (!translated) return std::nullopt;
                    out += *translated;
                }
                // Resumes after the class whichever branch ran; translate_class advances its own
                // copy of the position.
                i = end;
                continue;
            }
            out += c;
            ++i;
        }
        return out;
    }

private:
    // Finds the end of the class at `i` (past its "]"), noting nested classes and
    // set operators.
    bool scan_class(std::size_t i, std::size_t& end, bool& uses_set_notation) const {
        // Tracks nesting depth; a "[" inside a class counts as a nested class.
        int depth = 0;
        for (std::size_t p = i; p < m_source.size(); ++p) {
            char c = m_source[p];
            if (c == '\\') {
                ++p;
                continue;
            }
            if (c == '[') {
                // Any nested "[" marks set notation.
                if (depth > 0) uses_set_notation = true;
                ++depth;
            } else if (c == ']') {
                if (--depth == 0) {
                    end = p + 1;
                    return true;
                }
            } else if (depth > 0 && p + 1 < m_source.size() &&
                       ((c == '-' && m_source[p + 1] == '-') || (c == '&' && m_source[p + 1] == '&'))) {
                uses_set_notation = true;
            }
        }
        // Reaching the end with depth above zero means an unclosed class.
        return false;
    }

    // One operand that is a single code point, an escape or a range, as class text.
    std::string read_atom(std::size_t& p) const {
        // Advances p past one class member and returns its text.
        std::size_t start = p;
        if (m_source[p] == '\\') {
            p += 2;
            if (p <= m_source.size() && (m_source[p - 1] == 'p' || m_source[p - 1] == 'P' || m_source[p - 1] == 'u') &&
                p < m_source.size() && m_source[p] == '{') {
                while (p < m_source.size() && m_source[p] != '}') ++p;
                ++p;
            } else if (m_source[p - 1] == 'x') {
                p += 2;
            } else if (m_source[p - 1] == 'u') {
                p += 4;
            } else if (m_source[p - 1] == 'c') {
                p += 1;
            }
        } else {
            // A literal member spans one whole UTF-8 code point.
            p = code_point_at(m_source, p).next;
        }
        // Clamps p for escapes that run past the end, so the substring stays in range.
        p = std::min(p, m_source.size());
        return std::string(m_source.substr(start, p - start));
    }

    // Translates the class whose "[" is at p, recursing into nested classes, and leaves p past its
    // "]". Operands are collected left to right and combined with the one operator the class uses.
    std::optional<std::string> translate_class(std::size_t& p) const {
        ++p;  // "["
        bool negated = false;
        if (p < m_source.size() && m_source[p] == '^') {
            negated = true;
            ++p;
        }
        enum class Op { none, subtract, intersect } op = Op::none;
        std::vector<std::string> operands;  // each a complete expression for one code point
        std::string simple;                 // union members that fit one plain class
        while (p < m_source.size() && m_source[p] != ']') {
            // "--" and "&&" close off the plain members seen so far as one bracket operand. For
            // "[a-z--[aeiou]]" the operands become "[a-z]" and "(?:[aeiou])".
            if (m_source.compare(p, 2, "--") == 0 || m_source.compare(p, 2, "&&") == 0) {
                Op next = m_source[p] == '-' ? Op::subtract : Op::intersect;
                // A class may use only one kind of operator, so "[a--b&&c]" is rejected.
                if (op != Op::none && op != next) return std::nullopt;
                op = next;
                if (!simple.empty()) {
                    operands.push_back("[" + simple + "]");
                    simple.clear();
                }
                p += 2;
                continue;
            }
            if (m_source[p] == '[') {
                // Plain members may not sit between an operator and a nested class, as in
                // "[a--b[c]]".
                if (!simple.empty() && op != Op::none) return std::nullopt;
                auto nested = translate_class(p);
                if (!nested) return std::nullopt;
                operands.push_back(std::move(*nested));
                continue;
            }
            std::string atom = read_atom(p);
            // A "-" between two atoms forms a range, unless it starts "--" or precedes "]".
            if (p + 1 < m_source.size() && m_source[p] == '-' && m_source[p + 1] != '-' && m_source[p + 1] != ']') {
                ++p;
                atom += "-" + read_atom(p);
            }
            simple += atom;
        }
        // Input ended before "]".
        if (p >= m_source.size()) return std::nullopt;
        ++p;  // "]"
        if (!simple.empty()) operands.push_back("[" + simple + "]");
        std::string inner;
        if (operands.empty()) {
            // An empty class matches nothing, which "(?!)" expresses.
            inner = "(?!)";
        } else if (op == Op::none) {
            inner = "(?:";
            // Without operators the class is the union of its operands.
            for (std::size_t k = 0; k < operands.size(); ++k) inner += (k ? "|" : "") + operands[k];
            inner += ")";
        } else {
            inner = "(?:";
            // Each later operand becomes a lookahead on the first: negative for subtraction,
            // positive for intersection. "[a-z--[aeiou]]" becomes "(?:(?!(?:[aeiou]))[a-z])".
            for (std::size_t k = 1; k < operands.size(); ++k)
                inner += (op == Op::subtract ? "(?!" : "(?=") + operands[k] + ")";
            inner += operands[0] + ")";
        }
        // Negation asserts that the class does not match and then consumes one code point, which
        // [\s\S] does in UTF mode.
        if (negated) return "(?:(?!" + inner + ")[\\s\\S])";
        return inner;
    }

    std::string_view m_source;
};

// Lets unique_ptr free match data with pcre2_match_data_free.
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// One match-data block per thread, large enough for the patterns of this program;
// a pattern with more groups gets a block of its own.
pcre2_match_data* thread_match_data(std::uint32_t pairs, std::unique_ptr<pcre2_match_data, MatchDataDeleter>& own) {
    // pairs counts group 0, the whole match, plus one per capture group; up to 32 share a block
    // created once per thread, so threads never share one.
    static constexpr std::uint32_t shared_pairs = 32;
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> shared(
        pcre2_match_data_create(shared_pairs, nullptr));
    if (pairs <= shared_pairs) return shared.get();
    // Larger patterns get a fresh block owned by the caller's own, valid only while own lives.
    own.reset(pcre2_match_data_create(pairs, nullptr));
    return own.get();
}

// Runs the pattern parser, generates expression and pattern string, validates explicit regexps,
// rewrites class set notation and compiles with PCRE2; any failure is a type error and the partial
// component is freed.
Result<std::unique_ptr<CompiledComponent>> compile_component(std::string_view input, const EncodingCallback& encode,
                                                             const Options& options) {
    auto parts = parse_pattern_string(input, options, encode);
    if (!parts) return std::unexpected(parts.error());
    auto component = std::make_unique<CompiledComponent>();
    component->regexp_source = generate_regular_expression(*parts, options, component->group_names);
    component->pattern_string = generate_pattern_string(*parts, options);
    for (const Part& part : *parts) {
        if (part.type == PartType::regexp) {
            component->has_regexp_groups = true;
            // Only explicit regexp parts are checked for ECMAScript syntax; wildcard expressions
            // are generated here.
            if (!is_ecmascript_regexp(part.value)) return type_error("invalid regular expression");
        }
        if (part.type != PartType::fixed_text) {
            // Pushed for every non-fixed part, matching the order of group_names; "(R)?" only
            // arises for an optional group with no prefix or suffix.
            component->group_is_bare_optional.push_back(part.modifier == Modifier::optional && part.prefix.empty() &&
                                                        part.suffix.empty());
        }
    }
    // ECMAScript semantics with the "u" flag, as far as PCRE2 reaches: UTF mode, "$"
    // only at the very end, "[^]" as any code point, \u escapes, and an unset
    // back-reference matching the empty string.
    std::uint32_t flags = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_ALT_BSUX |
                          PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (options.ignore_case) flags |= PCRE2_CASELESS;
    // The whole generated source is rewritten, since class set notation may appear in any regexp
    // part.
    auto pcre_source = ClassSetRewriter(component->regexp_source).run();
    if (!pcre_source) return type_error("invalid regular expression");
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    // The compile context only carries this extra option and is freed when the function returns.
    pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_ALT_BSUX);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    component->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pcre_source->data()), pcre_source->size(), flags, &error_code, &error_offset,
                                    context.get());
    // error_code and error_offset are not reported; every compile failure becomes the same type
    // error.
    if (component->code == nullptr) return type_error("invalid regular expression");
    pcre2_jit_compile(component->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter
    if (parts->size() == 1 && (*parts)[0].type == PartType::full_wildcard && (*parts)[0].prefix.empty() &&
        (*parts)[0].suffix.empty() && (*parts)[0].modifier == Modifier::none) {
        component->matches_everything = true;
    }
    // The exact-text shortcut is off with ignore_case, since string equality is case-sensitive.
    if (!options.ignore_case) {
        bool fixed = true;
        std::string text;
        for (const Part& part : *parts) {
            // Any group or modified literal disables the shortcut; concatenation is enough because
            // the parser merges adjacent literals anyway.
            if (part.type != PartType::fixed_text || part.modifier != Modifier::none) fixed = false;
            else text += part.value;
        }
        if (fixed) component->exact_text = std::move(text);
    }
    return component;
}

}  // namespace

bool CompiledComponent::match(std::string_view input, std::vector<std::optional<std::string>>* groups) const {
    // Without requested groups the shortcuts answer directly; otherwise PCRE2 runs on the whole
    // input, anchored by the "^" and "$" in the source.
    if (groups == nullptr) {
        if (matches_everything) return true;
        if (exact_text) return input == *exact_text;
    }
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> own;
    // One pair per capture group plus one for the whole match.
    pcre2_match_data* data = thread_match_data(static_cast<std::uint32_t>(group_names.size() + 1), own);
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0, 0, data, nullptr);
    // Any negative code, a non-match or a matching error, counts as no match.
    if (rc < 0) return false;
    if (groups != nullptr) {
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        // The vector is reused across calls, so it is cleared and refilled with one entry per
        // group name.
        groups->clear();
        for (std::size_t i = 1; i <= group_names.size(); ++i) {
            // rc is one more than the highest group that was set, so groups at or past rc are
            // unset. A bare optional group that captured "" is reported unset: "(a*)?" on "" gives
            // nullopt, not "".
            bool empty_iteration = group_is_bare_optional[i - 1] && static_cast<int>(i) < rc &&
                                   ovector[2 * i] != PCRE2_UNSET && ovector[2 * i] == ovector[2 * i + 1];
            if (static_cast<int>(i) >= rc || ovector[2 * i] == PCRE2_UNSET || empty_iteration) {
                groups->push_back(std::nullopt);
            } else {
                groups->push_back(std::string(input.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Constructor string parser

namespace {

enum class ParserState : std::uint8_t {
    init, protocol, authority, username, password, hostname, port, pathname, search, hash, done
};

class ConstructorStringParser {
public:
    explicit ConstructorStringParser(std::string_view input) : m_input(input) {}

    Result<UrlPatternInit> run();

private:
    // Out-of-range lookahead yields the last token, the end token, so peeks past the input read
    // the end.
    const Token& safe_token(std::size_t index) const {
        if (index < m_tokens.size()) return m_tokens[index];
        return m_tokens.back();
    }
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        const Token& token = safe_token(index);
        if (token.value != value) return false;
        return token.type == TokenType::char_ || token.type == TokenType::escaped_char ||
               token.type == TokenType::invalid_char;
    }
    bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(m_token_index + 1, "/") &&
               is_non_special_pattern_char(m_token_index + 2, "/");
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, "@"); }
    bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, "/"); }
    // A "?" modifier token still starts the search unless it follows a name, regexp, "}" or "*",
    // where it is that group's optional modifier: in "/:id?" it stays a modifier, in "/foo?q" it
    // starts the search.
    bool is_search_prefix() const {
        if (is_non_special_pattern_char(m_token_index, "?")) return true;
        if (m_tokens[m_token_index].value != "?") return false;
        if (m_token_index == 0) return true;
        const Token& previous = safe_token(m_token_index - 1);
        return !(previous.type == TokenType::name || previous.type == TokenType::regexp ||
                 previous.type == TokenType::close || previous.type == TokenType::asterisk);
    }
    bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, "#"); }
    bool is_group_open() const { return m_tokens[m_token_index].type == TokenType::open; }
    bool is_group_close() const { return m_tokens[m_token_index].type == TokenType::close; }
    bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, "["); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, "]"); }

    // The component text is cut from the input by token byte offsets, so escapes and groups keep
    // their original spelling.
    std::string make_component_string() const {
        const Token& token = m_tokens[m_token_index];
        std::size_t start = safe_token(m_component_start).index;
        return std::string(m_input.substr(start, token.index - start));
    }
    // m_token_increment 0 makes the loop read the component's first token again under the new
    // state.
    void rewind() {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }
    void rewind_and_set_state(ParserState state) {
        rewind();
        m_state = state;
    }
    void change_state(ParserState new_state, std::size_t skip);
    Status compute_protocol_matches_special_scheme();
    std::optional<std::string>& field(ParserState state);

    std::string_view m_input;
    std::vector<Token> m_tokens;
    UrlPatternInit m_result;
    std::size_t m_component_start = 0;
    std::size_t m_token_index = 0;
    std::size_t m_token_increment = 1;
    int m_group_depth = 0;
    int m_hostname_ipv6_bracket_depth = 0;
    bool m_protocol_matches_special_scheme = false;
    ParserState m_state = ParserState::init;
};

std::optional<std::string>& ConstructorStringParser::field(ParserState state) {
    switch (state) {
        case ParserState::protocol: return m_result.protocol;
        case ParserState::username: return m_result.username;
        case ParserState::password: return m_result.password;
        case ParserState::hostname: return m_result.hostname;
        case ParserState::port: return m_result.port;
        case ParserState::pathname: return m_result.pathname;
        case ParserState::search: return m_result.search;
        default: return m_result.hash;
    }
}

void ConstructorStringParser::change_state(ParserState new_state, std::size_t skip) {
    using S = ParserState;
    // Only states that own a field store text; init, authority and done have none.
    if (m_state != S::init && m_state != S::authority && m_state != S::done) field(m_state) = make_component_string();
    if (m_state != S::init && new_state != S::done) {
        bool from_identity = m_state == S::protocol || m_state == S::authority || m_state == S::username ||
                             m_state == S::password;
        // Leaving the authority part for port, path, search or hash without a hostname sets it to
        // "".
        if (from_identity &&
            (new_state == S::port || new_state == S::pathname || new_state == S::search || new_state == S::hash) &&
            !m_result.hostname) {
            m_result.hostname = "";
        }
        bool before_pathname = from_identity || m_state == S::hostname || m_state == S::port;
        // A search or hash reached before any path gives pathname "/" for special schemes and ""
        // otherwise.
        if (before_pathname && (new_state == S::search || new_state == S::hash) && !m_result.pathname) {
            m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
        }
        // A hash reached without a search gives search "".
        if ((before_pathname || m_state == S::pathname) && new_state == S::hash && !m_result.search) {
            m_result.search = "";
        }
    }
    m_state = new_state;
    // skip steps over separator tokens, e.g. 3 for "://" and 1 for ":" or "?", so the new
    // component starts after them; 0 keeps a "/" as part of the pathname.
    m_token_index += skip;
    m_component_start = m_token_index;
    // Zero increment so the run loop does not move past the component's first token.
    m_token_increment = 0;
}

// True when the compiled protocol pattern matches any of the six special schemes, e.g. for
// "http{s}?" or "*".
bool protocol_component_matches_special_scheme(const CompiledComponent& protocol) {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        if (protocol.match(scheme, nullptr)) return true;
    }
    return false;
}

Status ConstructorStringParser::compute_protocol_matches_special_scheme() {
    // Compiles the protocol text as a pattern only to test it; the compiled component is discarded
    // afterwards.
    std::string protocol_string = make_component_string();
    auto component = compile_component(protocol_string, canonicalize_protocol, default_options);
    if (!component) return std::unexpected(component.error());
    if (protocol_component_matches_special_scheme(**component)) m_protocol_matches_special_scheme = true;
    return {};
}

// Each pass reads one token; branches leave m_token_increment at 1 or set it to 0 after a state
// change or rewind, which decides the next token read.
Result<UrlPatternInit> ConstructorStringParser::run() {
    using S = ParserState;
    auto tokens = Tokenizer(m_input, TokenizePolicy::lenient).run();
    if (!tokens) return std::unexpected(tokens.error());
    m_tokens = std::move(*tokens);
    while (m_token_index < m_tokens.size()) {
        m_token_increment = 1;
        if (m_tokens[m_token_index].type == TokenType::end) {
            // Input ended without a protocol: the whole string is reread as a relative pattern
            // starting with a pathname, search or hash.
            if (m_state == S::init) {
                rewind();
                if (is_hash_prefix()) change_state(S::hash, 1);
                else if (is_search_prefix()) change_state(S::search, 1);
                else change_state(S::pathname, 0);
                m_token_index += m_token_increment;
                continue;
            }
            // An authority that ended without "@" or a path is all hostname.
            if (m_state == S::authority) {
                rewind_and_set_state(S::hostname);
                m_token_index += m_token_increment;
                continue;
            }
            change_state(S::done, 0);
            break;
        }
        // Tokens inside "{...}" never change state, so separators there stay in the current
        // component; the closing brace falls through to the state switch.
        if (is_group_open()) {
            ++m_group_depth;
            m_token_index += m_token_increment;
            continue;
        }
        if (m_group_depth > 0) {
            if (is_group_close()) {
                --m_group_depth;
            } else {
                m_token_index += m_token_increment;
                continue;
            }
        }
        switch (m_state) {
            case S::init:
                // A ":" seen in init means the text read so far is a protocol, so parsing restarts
                // from the first token in the protocol state.
                if (is_protocol_suffix()) rewind_and_set_state(S::protocol);
                break;
            case S::protocol:
                if (is_protocol_suffix()) {
                    if (auto s = compute_protocol_matches_special_scheme(); !s) return std::unexpected(s.error());
                    S next_state = S::pathname;
                    std::size_t skip = 1;
                    // "//" after ":" starts an authority and all three tokens are skipped; a
                    // special scheme also goes to authority without slashes, e.g.
                    // "https:example.com"; other protocols go straight to the pathname, e.g.
                    // "data:text".
                    if (next_is_authority_slashes()) {
                        next_state = S::authority;
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next_state = S::authority;
                    }
                    change_state(next_state, skip);
                }
                break;
            case S::authority:
                // "@" shows the authority held credentials, so it is reread as username; a path,
                // search or hash separator means it was only a host.
                if (is_identity_terminator()) rewind_and_set_state(S::username);
                else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                    rewind_and_set_state(S::hostname);
                break;
            case S::username:
                if (is_password_prefix()) change_state(S::password, 1);
                else if (is_identity_terminator()) change_state(S::hostname, 1);
                break;
            case S::password:
                if (is_identity_terminator()) change_state(S::hostname, 1);
                break;
            case S::hostname:
                // Brackets are counted so the colons of "[::1]" are not taken as a port separator.
                if (is_ipv6_open()) ++m_hostname_ipv6_bracket_depth;
                else if (is_ipv6_close()) --m_hostname_ipv6_bracket_depth;
                else if (is_port_prefix() && m_hostname_ipv6_bracket_depth == 0) change_state(S::port, 1);
                else if (is_pathname_start()) change_state(S::pathname, 0);
                else if (is_search_prefix()) change_state(S::search, 1);
                else if (is_hash_prefix()) change_state(S::hash, 1);
                break;
            case S::port:
                if (is_pathname_start()) change_state(S::pathname, 0);
                else if (is_search_prefix()) change_state(S::search, 1);
                else if (is_hash_prefix()) change_state(S::hash, 1);
                break;
            case S::pathname:
                if (is_search_prefix()) change_state(S::search, 1);
                else if (is_hash_prefix()) change_state(S::hash, 1);
                break;
            case S::search:
                if (is_hash_prefix()) change_state(S::hash, 1);
                break;
            case S::hash:
            case S::done:
                break;
        }
        m_token_index += m_token_increment;
    }
    // "If parser's result contains "hostname" and not "port", then set parser's
    // result["port"] to the empty string."
    if (m_result.hostname && !m_result.port) m_result.port = "";
    return m_result;
}

// "hostname pattern is an IPv6 address"
bool hostname_pattern_is_ipv6_address(std::string_view input) {
    // True for "[...", "{[..." and "\[...", which select the IPv6 hostname canonicalization.
    if (input.size() < 2) return false;
    if (input[0] == '[') return true;
    return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

}  // namespace

// ---------------------------------------------------------------------------------
// URLPattern

class UrlPatternBuilder {
public:
    static Result<UrlPattern> create(const UrlPatternInit& init, bool ignore_case);
};

// Processes init as pattern text, fills missing components with "*", then compiles the eight
// components in order; the first failure is returned and the partly built pattern discarded.
Result<UrlPattern> UrlPatternBuilder::create(const UrlPatternInit& init, bool ignore_case) {
    auto processed = process_init(init, InitType::pattern);
    if (!processed) return std::unexpected(processed.error());
    UrlPatternInit& p = *processed;
    for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash}) {
        // Any component that neither init nor base sets matches anything.
        if (!*member) *member = "*";
    }
    // "If processedInit["protocol"] is a special scheme and processedInit["port"] is a
    // string which represents its corresponding default port in radix-10 using ASCII
    // digits then set processedInit["port"] to the empty string."
    if (is_special_scheme(*p.protocol)) {
        auto port = default_port(*p.protocol);
        if (port && *p.port == std::to_string(*port)) p.port = "";
    }
    UrlPattern pattern;
    // Stores each compiled component at the index of its kind in m_components.
    auto set = [&](UrlPatternComponentKind kind, Result<std::unique_ptr<CompiledComponent>> component) -> Status {
        if (!component) return std::unexpected(component.error());
        pattern.m_components[static_cast<std::size_t>(kind)] = std::move(*component);
        return {};
    };
    using K = UrlPatternComponentKind;
    // The callbacks are named locals because PatternParser keeps a reference to its callback; they
    // outlive every compile_component call below.
    const EncodingCallback protocol_cb = canonicalize_protocol;
    const EncodingCallback userinfo_cb = canonicalize_userinfo;
    // Lambdas fix the defaults: hostnames are canonicalized as special and ports without a
    // protocol, so no default port is dropped during compilation.
    const EncodingCallback hostname_cb = [](std::string_view v) { return canonicalize_hostname(v); };
    const EncodingCallback ipv6_cb = canonicalize_ipv6_hostname;
    const EncodingCallback port_cb = [](std::string_view v) { return canonicalize_port(v); };
    const EncodingCallback pathname_cb = canonicalize_pathname;
    const EncodingCallback opaque_pathname_cb = canonicalize_opaque_pathname;
    const EncodingCallback search_cb = canonicalize_search;
    const EncodingCallback hash_cb = canonicalize_hash;
    if (auto s = set(K::protocol, compile_component(*p.protocol, protocol_cb, default_options)); !s)
        return std::unexpected(s.error());
    if (auto s = set(K::username, compile_component(*p.username, userinfo_cb, default_options)); !s)
        return std::unexpected(s.error());
    if (auto s = set(K::password, compile_component(*p.password, userinfo_cb, default_options)); !s)
        return std::unexpected(s.error());
    if (hostname_pattern_is_ipv6_address(*p.hostname)) {
        if (auto s = set(K::hostname, compile_component(*p.hostname, ipv6_cb, hostname_options)); !s)
            return std::unexpected(s.error());
    } else {
        if (auto s = set(K::hostname, compile_component(*p.hostname, hostname_cb, hostname_options)); !s)
            return std::unexpected(s.error());
    }
    if (auto s = set(K::port, compile_component(*p.port, port_cb, default_options)); !s)
        return std::unexpected(s.error());
    // ignore_case reaches only pathname, search and hash; the other components always compile
    // case-sensitively.
    Options compile_options = default_options;
    compile_options.ignore_case = ignore_case;
    // The compiled protocol decides path handling: if it can match a special scheme, the pathname
    // gets "/" as delimiter and prefix plus dot-segment canonicalization.
    if (protocol_component_matches_special_scheme(*pattern.m_components[static_cast<std::size_t>(K::protocol)])) {
        Options path_options = pathname_options;
        path_options.ignore_case = ignore_case;
        if (auto s = set(K::pathname, compile_component(*p.pathname, pathname_cb, path_options)); !s)
            return std::unexpected(s.error());
    } else {
        if (auto s = set(K::pathname, compile_component(*p.pathname, opaque_pathname_cb, compile_options)); !s)
            return std::unexpected(s.error());
    }
    if (auto s = set(K::search, compile_component(*p.search, search_cb, compile_options)); !s)
        return std::unexpected(s.error());
    if (auto s = set(K::hash, compile_component(*p.hash, hash_cb, compile_options)); !s)
        return std::unexpected(s.error());
    return pattern;
}

UrlPattern::UrlPattern() = default;
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
    return ConstructorStringParser(input).run();
}

Result<UrlPattern> UrlPattern::parse(std::string_view constructor_string, std::optional<std::string_view> base_url,
                                     bool ignore_case) {
    // The constructor string is parsed leniently into init fields before anything is compiled.
    auto init = ConstructorStringParser(constructor_string).run();
    if (!init) return std::unexpected(init.error());
    // "If baseURL is null and init["protocol"] does not exist, then throw a TypeError."
    if (!base_url && !init->protocol) return type_error("a relative pattern needs a base URL");
    // The base URL is parsed later by process_init, which fails when it does not parse.
    if (base_url) init->base_url = std::string(*base_url);
    return UrlPatternBuilder::create(*init, ignore_case);
}

Result<UrlPattern> UrlPattern::from_init(const UrlPatternInit& init, bool ignore_case) {
    // Unlike parse, an init with neither protocol nor base is accepted; its protocol becomes "*".
    return UrlPatternBuilder::create(init, ignore_case);
}

namespace {

void url_components(const Url& url, std::string_view (&values)[8]) {
    // Fills the values in the order protocol, username, password, hostname, port, pathname,
    // search, hash, the index order of m_components; a null query or fragment becomes "".
    values[0] = url.scheme();
    values[1] = url.username();
    values[2] = url.password();
    values[3] = url.hostname();
    values[4] = url.port();
    values[5] = url.pathname();
    values[6] = url.query().value_or(std::string_view());
    values[7] = url.fragment().value_or(std::string_view());
}

}  // namespace

bool UrlPattern::test_components(const std::string_view (&values)[8]) const {
    // Stops at the first component that does not match; passing no group vector lets components
    // use their shortcuts.
    for (std::size_t i = 0; i < url_pattern_component_count; ++i) {
        if (!m_components[i]->match(values[i], nullptr)) return false;
    }
    return true;
}

std::optional<UrlPatternResult> UrlPattern::match_components(const std::string_view (&values)[8],
                                                             std::vector<UrlPatternInput> inputs) const {
    UrlPatternResult result;
    result.inputs = std::move(inputs);
    UrlPatternComponentResult* outputs[8] = {&result.protocol, &result.username, &result.password, &result.hostname,
                                             &result.port,     &result.pathname, &result.search,   &result.hash};
    std::vector<std::optional<std::string>> groups;
    for (std::size_t i = 0; i < url_pattern_component_count; ++i) {
        const CompiledComponent& component = *m_components[i];
        // Groups are read for every component, so a match fills all component results; one failing
        // component discards the whole result.
        if (!component.match(values[i], &groups)) return std::nullopt;
        outputs[i]->input = std::string(values[i]);
        for (std::size_t g = 0; g < component.group_names.size(); ++g) {
            // Group values move out of the reused vector, keyed by name; unset groups stay
            // nullopt.
            outputs[i]->groups[component.group_names[g]] = std::move(groups[g]);
        }
    }
    return result;
}

bool UrlPattern::test(const Url& url) const {
    std::string_view values[8];
    url_components(url, values);
    return test_components(values);
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
    std::string_view values[8];
    url_components(url, values);
    // The URL's href is recorded as the only input.
    return match_components(values, {UrlPatternInput(url.href())});
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
    auto result = exec(UrlPatternInput(std::string(input)), base_url);
    // True only when matching neither failed with an error nor returned null.
    return result && result->has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
    // An error from the general exec becomes nullopt, the same as a non-match.
    auto result = exec(UrlPatternInput(std::string(input)), base_url);
    if (!result) return std::nullopt;
    return std::move(*result);
}

bool UrlPattern::test(const UrlPatternInit& input) const {
    auto result = exec(UrlPatternInput(input), std::nullopt);
    return result && result->has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
    auto result = exec(UrlPatternInput(input), std::nullopt);
    if (!result) return std::nullopt;
    return std::move(*result);
}

// "match": returns null when the input does not parse or a component does not match;
// a base URL beside a URLPatternInit is a TypeError.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInput& input,
                                                         std::optional<std::string_view> base_url) const {
    std::vector<UrlPatternInput> inputs{input};
    if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
        // An init carries its own base_url, so a separate base URL is a type error.
        if (base_url) return type_error("a base URL cannot accompany a URLPatternInit input");
        auto applied = process_init(*init, InitType::url);
        // Init values that fail canonicalization mean no match, not an error.
        if (!applied) return std::optional<UrlPatternResult>();
        std::string_view values[8] = {*applied->protocol, *applied->username, *applied->password,
                                      *applied->hostname, *applied->port,     *applied->pathname,
                                      *applied->search,   *applied->hash};
        return match_components(values, std::move(inputs));
    }
    const std::string& text = std::get<std::string>(input);
    std::optional<Url> base;
    if (base_url) {
        // The base URL string is recorded in inputs even when it fails to parse.
        inputs.emplace_back(std::string(*base_url));
        base = Url::parse(*base_url);
        // An unparsable base or input gives a null result rather than an error.
        if (!base) return std::optional<UrlPatternResult>();
    }
    auto url = Url::parse(text, base ? &*base : nullptr);
    if (!url) return std::optional<UrlPatternResult>();
    std::string_view values[8];
    url_components(*url, values);
    return match_components(values, std::move(inputs));
}

std::string_view UrlPattern::component(UrlPatternComponentKind kind) const {
    const auto& c = m_components[static_cast<std::size_t>(kind)];
    // A missing component reads as the empty string.
    return c ? std::string_view(c->pattern_string) : std::string_view();
}
std::string_view UrlPattern::protocol() const { return component(UrlPatternComponentKind::protocol); }
std::string_view UrlPattern::username() const { return component(UrlPatternComponentKind::username); }
std::string_view UrlPattern::password() const { return component(UrlPatternComponentKind::password); }
std::string_view UrlPattern::hostname() const { return component(UrlPatternComponentKind::hostname); }
std::string_view UrlPattern::port() const { return component(UrlPatternComponentKind::port); }
std::string_view UrlPattern::pathname() const { return component(UrlPatternComponentKind::pathname); }
std::string_view UrlPattern::search() const { return component(UrlPatternComponentKind::search); }
std::string_view UrlPattern::hash() const { return component(UrlPatternComponentKind::hash); }

bool UrlPattern::has_regexp_groups() const {
    // Checks every component, skipping missing ones.
    for (const auto& c : m_components) {
        if (c && c->has_regexp_groups) return true;
    }
    return false;
}

}  // namespace pelorin::url
