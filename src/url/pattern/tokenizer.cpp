#include "url/pattern/tokenizer.h"

#include <unicode/uchar.h>

#include "url/pattern/code_point.h"

namespace pelorin::url::pattern {

bool is_valid_name_code_point(char32_t c, bool first) {
    if (first) {
        return c == '$' || c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
    }
    return c == '$' || c == 0x200C || c == 0x200D ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

namespace {

// The standard's "tokenizer" struct: input, policy, token list, index, next index and
// code point.
class Tokenizer {
public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : m_input(input), m_policy(policy) {}

    Result<std::vector<Token>> run();

private:
    // "add a token"
    void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                   std::size_t value_length) {
        m_tokens.push_back(
            Token{type, m_index, std::string(m_input.substr(value_position, value_length))});
        m_index = next_position;
    }
    // "add a token with default length"
    void add_token(TokenType type, std::size_t next_position, std::size_t value_position) {
        add_token(type, next_position, value_position, next_position - value_position);
    }
    // "add a token with default position and length"
    void add_token(TokenType type) { add_token(type, m_next_index, m_index); }
    // "process a tokenizing error": "If tokenizer's policy is "strict", then throw a
    // TypeError. ... Run add a token with default length given tokenizer,
    // "invalid-char", next position, and value position."
    Status error(std::size_t next_position, std::size_t value_position) {
        if (m_policy == TokenizePolicy::strict) return type_error("tokenizer error");
        add_token(TokenType::invalid_char, next_position, value_position);
        return {};
    }
    // "seek and get the next code point"
    void seek_and_get_next(std::size_t index) {
        auto cp = code_point_at(m_input, index);
        m_code_point = cp.value;
        m_next_index = cp.next;
    }
    // "get the next code point"
    void get_next() { seek_and_get_next(m_next_index); }

    Status regexp();

    std::string_view m_input;
    TokenizePolicy m_policy;
    std::vector<Token> m_tokens;
    std::size_t m_index = 0;
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;
};

Result<std::vector<Token>> Tokenizer::run() {
    // "While tokenizer's index is less than tokenizer's input's code point length:"
    while (m_index < m_input.size()) {
        seek_and_get_next(m_index);
        switch (m_code_point) {
            case '*': add_token(TokenType::asterisk); continue;
            case '+':
            case '?': add_token(TokenType::other_modifier); continue;
            case '{': add_token(TokenType::open); continue;
            case '}': add_token(TokenType::close); continue;
            default: break;
        }
        if (m_code_point == '\\') {
            // "If tokenizer's index is equal to tokenizer's input's code point length − 1:
            // run process a tokenizing error given tokenizer, tokenizer's next index, and
            // tokenizer's index."
            if (m_next_index >= m_input.size()) {
                PELORIN_TRY_STATUS(error(m_next_index, m_index));
                continue;
            }
            // "Let escaped index be tokenizer's next index. Run get the next code point
            // given tokenizer. Run add a token with default length given tokenizer,
            // "escaped-char", tokenizer's next index, and escaped index."
            std::size_t escaped_index = m_next_index;
            get_next();
            add_token(TokenType::escaped_char, m_next_index, escaped_index);
            continue;
        }
        if (m_code_point == ':') {
            // "Let name position be tokenizer's next index. Let name start be name
            // position." The name runs while the code points are valid name code points.
            std::size_t name_position = m_next_index;
            const std::size_t name_start = name_position;
            while (name_position < m_input.size()) {
                seek_and_get_next(name_position);
                if (!is_valid_name_code_point(m_code_point, name_position == name_start)) break;
                name_position = m_next_index;
            }
            // "If name position is less than or equal to name start: run process a
            // tokenizing error given tokenizer, name start, and tokenizer's index."
            if (name_position <= name_start) {
                PELORIN_TRY_STATUS(error(name_start, m_index));
                continue;
            }
            add_token(TokenType::name, name_position, name_start);
            continue;
        }
        if (m_code_point == '(') {
            PELORIN_TRY_STATUS(regexp());
            continue;
        }
        add_token(TokenType::char_);
    }
    // "Run add a token with default length given tokenizer, "end", tokenizer's index,
    // and tokenizer's index."
    add_token(TokenType::end, m_index, m_index);
    return std::move(m_tokens);
}

// The tokenize steps for a code point U+0028 ((): the regexp runs to the matching ")";
// it holds only ASCII, does not start with "?", and every group inside it opens with
// "(?" (capturing groups of its own would shift the pattern's group numbers).
Status Tokenizer::regexp() {
    int depth = 1;
    std::size_t regexp_position = m_next_index;
    const std::size_t regexp_start = regexp_position;
    while (regexp_position < m_input.size()) {
        seek_and_get_next(regexp_position);
        // "If the result of running is ASCII given tokenizer's code point is false:"
        if (m_code_point >= 0x80) return error(regexp_start, m_index);
        // "If regexp position equals regexp start and tokenizer's code point is U+003F (?):"
        if (regexp_position == regexp_start && m_code_point == '?')
            return error(regexp_start, m_index);
        if (m_code_point == '\\') {
            // "If regexp position equals tokenizer's input's code point length − 1:"
            if (m_next_index >= m_input.size()) return error(regexp_start, m_index);
            get_next();
            if (m_code_point >= 0x80) return error(regexp_start, m_index);
            regexp_position = m_next_index;
            continue;
        }
        if (m_code_point == ')') {
            // "Decrement depth by 1. If depth is 0: set regexp position to tokenizer's
            // next index. Break."
            --depth;
            if (depth == 0) {
                regexp_position = m_next_index;
                break;
            }
        } else if (m_code_point == '(') {
            ++depth;
            if (m_next_index >= m_input.size()) return error(regexp_start, m_index);
            // "Let temporary position be tokenizer's next index. Run get the next code
            // point given tokenizer. If tokenizer's code point is not U+003F (?): ...
            // Set tokenizer's next index to temporary position."
            std::size_t temporary_position = m_next_index;
            get_next();
            if (m_code_point != '?') return error(regexp_start, m_index);
            m_next_index = temporary_position;
        }
        regexp_position = m_next_index;
    }
    // "If depth is not zero: run process a tokenizing error given tokenizer, regexp
    // start, and tokenizer's index."
    if (depth != 0) return error(regexp_start, m_index);
    // "Let regexp length be regexp position − regexp start − 1. If regexp length is zero:
    // run process a tokenizing error ..."
    std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) return error(regexp_start, m_index);
    add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
    return {};
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

}  // namespace pelorin::url::pattern
