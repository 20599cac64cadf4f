#include "url/pattern/pattern_parser.h"

#include <cstring>

#include "url/pattern/code_point.h"
#include "url/pattern/tokenizer.h"
#include "url/percent_encode.h"

namespace pelorin::url::pattern {

using detail::is_ascii_digit;

namespace {

std::string_view modifier_string(PartModifier m) {
    switch (m) {
        case PartModifier::zero_or_more: return "*";
        case PartModifier::optional: return "?";
        case PartModifier::one_or_more: return "+";
        case PartModifier::none: return "";
    }
    return "";
}

// "escape a regexp string": a backslash before . + * ? ^ $ { } ( ) [ ] | / \.
std::string escape_regexp_string(std::string_view input) {
    std::string result;
    for (char c : input) {
        if (c != '\0' && std::strchr(".+*?^${}()[]|/\\", c) != nullptr) result += '\\';
        result += c;
    }
    return result;
}

// "generate a segment wildcard regexp": "[^" + the escaped delimiter + "]+?".
std::string segment_wildcard_regexp(const Options& options) {
    return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// The standard's "pattern parser" struct: token list, encoding callback, segment
// wildcard regexp, part list, pending fixed value, index and next numeric name.
class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, const EncodingCallback& encode, const Options& options)
        : m_tokens(std::move(tokens)),
          m_encode(encode),
          m_options(options),
          m_segment_wildcard_regexp(segment_wildcard_regexp(options)) {}

    Result<std::vector<Part>> run();

private:
    // "try to consume a token"
    const Token* try_consume(TokenType type) {
        const Token& token = m_tokens[m_index];
        if (token.type != type) return nullptr;
        ++m_index;
        return &token;
    }
    // "try to consume a modifier token"
    const Token* try_consume_modifier() {
        if (auto* token = try_consume(TokenType::other_modifier)) return token;
        return try_consume(TokenType::asterisk);
    }
    // "try to consume a regexp or wildcard token": a "*" stands for a group only where
    // no name precedes it (":name*" is a name with a modifier).
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = try_consume(TokenType::regexp);
        if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
        return token;
    }
    // "consume a required token"
    Status consume_required(TokenType type) {
        if (try_consume(type) == nullptr) return type_error("unexpected token");
        return {};
    }
    // "consume text"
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
    Status add_part(std::string prefix, const Token* name_token,
                    const Token* regexp_or_wildcard_token, std::string suffix,
                    const Token* modifier_token);

    std::vector<Token> m_tokens;
    const EncodingCallback& m_encode;
    const Options& m_options;
    std::string m_segment_wildcard_regexp;
    std::vector<Part> m_parts;
    std::string m_pending_fixed_value;
    std::size_t m_index = 0;
    int m_next_numeric_name = 0;
};

// "maybe add a part from the pending fixed value"
Status PatternParser::maybe_add_part_from_pending_fixed_value() {
    if (m_pending_fixed_value.empty()) return {};
    std::string encoded = PELORIN_TRY(m_encode(m_pending_fixed_value));
    m_pending_fixed_value.clear();
    m_parts.push_back(
        Part{PartType::fixed_text, std::move(encoded), PartModifier::none, "", "", ""});
    return {};
}

// "add a part"
Status PatternParser::add_part(std::string prefix, const Token* name_token,
                               const Token* regexp_or_wildcard_token, std::string suffix,
                               const Token* modifier_token) {
    PartModifier modifier = PartModifier::none;
    if (modifier_token != nullptr) {
        if (modifier_token->value == "?")
            modifier = PartModifier::optional;
        else if (modifier_token->value == "*")
            modifier = PartModifier::zero_or_more;
        else if (modifier_token->value == "+")
            modifier = PartModifier::one_or_more;
    }
    // "If name token is null and regexp or wildcard token is null and modifier is
    // "none": append prefix to the end of parser's pending fixed value. Return."
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
        modifier == PartModifier::none) {
        m_pending_fixed_value += prefix;
        return {};
    }
    PELORIN_TRY_STATUS(maybe_add_part_from_pending_fixed_value());
    // "If name token is null and regexp or wildcard token is null: ... If prefix is the
    // empty string, then return." Otherwise the prefix is fixed text with the modifier.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
        if (prefix.empty()) return {};
        std::string encoded = PELORIN_TRY(m_encode(prefix));
        m_parts.push_back(Part{PartType::fixed_text, std::move(encoded), modifier, "", "", ""});
        return {};
    }
    // "Let regexp value be the empty string. If regexp or wildcard token is null, then
    // set regexp value to parser's segment wildcard regexp. Otherwise if regexp or
    // wildcard token's type is "asterisk", then set regexp value to the full wildcard
    // regexp value. Otherwise set regexp value to regexp or wildcard token's value."
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr) {
        regexp_value = m_segment_wildcard_regexp;
    } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
        regexp_value = full_wildcard_regexp_value;
    } else {
        regexp_value = regexp_or_wildcard_token->value;
    }
    // A regexp that spells a wildcard is that wildcard.
    PartType type = PartType::regexp;
    if (regexp_value == m_segment_wildcard_regexp) {
        type = PartType::segment_wildcard;
        regexp_value.clear();
    } else if (regexp_value == full_wildcard_regexp_value) {
        type = PartType::full_wildcard;
        regexp_value.clear();
    }
    // "Let name be the empty string. If name token is not null, then set name to name
    // token's value. Otherwise if regexp or wildcard token is not null: set name to
    // parser's next numeric name, serialized. Increment parser's next numeric name by 1."
    std::string name;
    if (name_token != nullptr) {
        name = name_token->value;
    } else if (regexp_or_wildcard_token != nullptr) {
        name = std::to_string(m_next_numeric_name++);
    }
    // "If the result of running is a duplicate name given parser and name is true, then
    // throw a TypeError."
    for (const Part& part : m_parts) {
        if (part.name == name && !name.empty()) return type_error("duplicate group name");
    }
    std::string encoded_prefix = PELORIN_TRY(m_encode(prefix));
    std::string encoded_suffix = PELORIN_TRY(m_encode(suffix));
    m_parts.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                           std::move(encoded_prefix), std::move(encoded_suffix)});
    return {};
}

// "parse a pattern string", from its step "While parser's index is less than parser's
// token list's size:".
Result<std::vector<Part>> PatternParser::run() {
    while (m_index < m_tokens.size()) {
        // "Let char token be the result of running try to consume a token given parser and
        // "char". Let name token be ... "name". Let regexp or wildcard token be the result
        // of running try to consume a regexp or wildcard token given parser and name token."
        const Token* char_token = try_consume(TokenType::char_);
        const Token* name_token = try_consume(TokenType::name);
        const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
        // "If name token is not null or regexp or wildcard token is not null:"
        if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
            // "Let prefix be the empty string. If char token is not null then set prefix
            // to char token's value. If prefix is not the empty string and not options's
            // prefix code point: append prefix to the end of parser's pending fixed value.
            // Set prefix to the empty string."
            std::string prefix;
            if (char_token != nullptr) prefix = char_token->value;
            if (!prefix.empty() && prefix != m_options.prefix) {
                m_pending_fixed_value += prefix;
                prefix.clear();
            }
            PELORIN_TRY_STATUS(maybe_add_part_from_pending_fixed_value());
            const Token* modifier_token = try_consume_modifier();
            PELORIN_TRY_STATUS(add_part(std::move(prefix), name_token, regexp_or_wildcard_token, "",
                                        modifier_token));
            continue;
        }
        // "Let fixed token be char token. If fixed token is null, then set fixed token to
        // the result of running try to consume a token given parser and "escaped-char".
        // If fixed token is not null: append fixed token's value to parser's pending
        // fixed value. Continue."
        const Token* fixed_token = char_token;
        if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_char);
        if (fixed_token != nullptr) {
            m_pending_fixed_value += fixed_token->value;
            continue;
        }
        // "Let open token be the result of running try to consume a token given parser and
        // "open". If open token is not null:"
        if (try_consume(TokenType::open) != nullptr) {
            std::string prefix = consume_text();
            name_token = try_consume(TokenType::name);
            regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
            std::string suffix = consume_text();
            PELORIN_TRY_STATUS(consume_required(TokenType::close));
            const Token* modifier_token = try_consume_modifier();
            PELORIN_TRY_STATUS(add_part(std::move(prefix), name_token, regexp_or_wildcard_token,
                                        std::move(suffix), modifier_token));
            continue;
        }
        // "Run maybe add a part from the pending fixed value given parser. Run consume a
        // required token given parser and "end"."
        PELORIN_TRY_STATUS(maybe_add_part_from_pending_fixed_value());
        PELORIN_TRY_STATUS(consume_required(TokenType::end));
    }
    return std::move(m_parts);
}

}  // namespace

std::string escape_pattern_string(std::string_view input) {
    std::string result;
    for (char c : input) {
        if (c != '\0' && std::strchr("+*?:{}()\\", c) != nullptr) result += '\\';
        result += c;
    }
    return result;
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
    // "Set parser's token list to the result of running tokenize given input and "strict"."
    auto tokens = PELORIN_TRY(tokenize(input, TokenizePolicy::strict));
    return PatternParser(std::move(tokens), encode, options).run();
}

std::string generate_regular_expression(const std::vector<Part>& parts, const Options& options,
                                        std::vector<std::string>& names) {
    std::string result = "^";
    for (const Part& part : parts) {
        // "If part's type is "fixed-text": if part's modifier is "none", append the result
        // of running escape a regexp string given part's value; otherwise append "(?:",
        // the escaped value, ")" and the modifier."
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_regexp_string(part.value);
            } else {
                result += "(?:" + escape_regexp_string(part.value) + ")";
                result += modifier_string(part.modifier);
            }
            continue;
        }
        names.push_back(part.name);
        std::string regexp_value = part.value;
        if (part.type == PartType::segment_wildcard)
            regexp_value = segment_wildcard_regexp(options);
        else if (part.type == PartType::full_wildcard)
            regexp_value = full_wildcard_regexp_value;
        // "If part's prefix is the empty string and part's suffix is the empty string:"
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
                result += "(" + regexp_value + ")";
                result += modifier_string(part.modifier);
            } else {
                result += "((?:" + regexp_value + ")";
                result += modifier_string(part.modifier);
                result += ")";
            }
            continue;
        }
        if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
            result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                      escape_regexp_string(part.suffix) + ")";
            result += modifier_string(part.modifier);
            continue;
        }
        // A repeated group with a prefix or suffix: the first repetition, then every
        // further one preceded by suffix and prefix, all inside the one capture.
        result += "(?:" + escape_regexp_string(part.prefix) + "((?:" + regexp_value +
                  ")(?:" + escape_regexp_string(part.suffix) + escape_regexp_string(part.prefix) +
                  "(?:" + regexp_value + "))*)" + escape_regexp_string(part.suffix) + ")";
        if (part.modifier == PartModifier::zero_or_more) result += "?";
    }
    result += "$";
    return result;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_pattern_string(part.value);
                continue;
            }
            result += "{" + escape_pattern_string(part.value) + "}";
            result += modifier_string(part.modifier);
            continue;
        }
        // "Let custom name be true if part's name[0] is not an ASCII digit; otherwise false."
        bool custom_name = !is_ascii_digit(part.name[0]);
        // "Let needs grouping be true if at least one of the following are true,
        // otherwise let it be false: part's suffix is not the empty string. part's prefix
        // is not the empty string and is not options's prefix code point."
        bool needs_grouping =
            !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // A custom-named segment wildcard needs "{}" when the next part would otherwise
        // read as more of its name, or as its regexp.
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == PartModifier::none && next != nullptr && next->prefix.empty() &&
            next->suffix.empty()) {
            if (next->type == PartType::fixed_text) {
                if (!next->value.empty() &&
                    is_valid_name_code_point(code_point_at(next->value, 0).value, false)) {
                    needs_grouping = true;
                }
            } else if (!next->name.empty() && is_ascii_digit(next->name[0])) {
                needs_grouping = true;
            }
        }
        // So does a part without prefix after fixed text that ends in the prefix code
        // point: the text's last code point would turn into the part's prefix.
        if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
            previous->type == PartType::fixed_text && !previous->value.empty() &&
            !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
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
            // "*" where it cannot be mistaken for a modifier of what precedes it.
            if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                                 previous->modifier != PartModifier::none || needs_grouping ||
                                 !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(";
                result += full_wildcard_regexp_value;
                result += ")";
            }
        }
        // "If part's type is "segment-wildcard" and custom name is true and part's suffix
        // is not the empty string and part's suffix[0] is a valid name code point, then
        // append U+005C (\) to the end of result."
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

}  // namespace pelorin::url::pattern
