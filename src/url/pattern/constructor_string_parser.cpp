// URL Pattern Standard, "Constructor string parsing": splits a constructor string such
// as "https://*.example.com/:path*" into URLPatternInit members, without processing
// them. It reads the lenient token list, so text the pattern parser would reject later
// still splits at the right places.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "url/pattern/canonicalize.h"
#include "url/pattern/component.h"
#include "url/pattern/tokenizer.h"
#include "url/url_pattern.h"

namespace pelorin::url {

namespace {

using pattern::Token;
using pattern::TokenType;

// The constructor string parser's "state".
enum class ParserState : std::uint8_t {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
};

class ConstructorStringParser {
public:
    explicit ConstructorStringParser(std::string_view input) : m_input(input) {}

    Result<UrlPatternInit> run();

private:
    // "get a safe token": past the end, the last token (which is "end").
    const Token& safe_token(std::size_t index) const {
        if (index < m_tokens.size()) return m_tokens[index];
        return m_tokens.back();
    }
    // "is a non-special pattern char": the token is plain text (not a group, name,
    // regexp or modifier) with the given value.
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        const Token& token = safe_token(index);
        if (token.value != value) return false;
        return token.type == TokenType::char_ || token.type == TokenType::escaped_char ||
               token.type == TokenType::invalid_char;
    }
    bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    // "next is authority slashes"
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(m_token_index + 1, "/") &&
               is_non_special_pattern_char(m_token_index + 2, "/");
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, "@"); }
    bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, "/"); }
    // "is a search prefix": a "?" is the search prefix unless it is the modifier of the
    // name, regexp, group or wildcard before it.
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

    // "make a component string": the input from the component's first token up to the
    // current one.
    std::string make_component_string() const {
        const Token& token = m_tokens[m_token_index];
        std::size_t start = safe_token(m_component_start).index;
        return std::string(m_input.substr(start, token.index - start));
    }
    // "rewind"
    void rewind() {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }
    // "rewind and set state"
    void rewind_and_set_state(ParserState state) {
        rewind();
        m_state = state;
    }
    void change_state(ParserState new_state, std::size_t skip);
    Status compute_protocol_matches_special_scheme();
    std::optional<std::string>& member(ParserState state);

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

// The result member that a component state fills.
std::optional<std::string>& ConstructorStringParser::member(ParserState state) {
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

// "change state": stores the component that ends here, gives the components that the
// constructor string skipped their empty (or "/") values, and moves on by `skip` tokens.
void ConstructorStringParser::change_state(ParserState new_state, std::size_t skip) {
    using S = ParserState;
    // "If parser's state is not "init", not "authority", and not "done", then set
    // parser's result[parser's state] to the result of running make a component string
    // given parser."
    if (m_state != S::init && m_state != S::authority && m_state != S::done)
        member(m_state) = make_component_string();
    if (m_state != S::init && new_state != S::done) {
        // "If parser's state is "protocol", "authority", "username", or "password"; new
        // state is "port", "pathname", "search", or "hash"; and parser's result
        // ["hostname"] does not exist, then set parser's result["hostname"] to the empty
        // string."
        bool from_identity = m_state == S::protocol || m_state == S::authority ||
                             m_state == S::username || m_state == S::password;
        if (from_identity &&
            (new_state == S::port || new_state == S::pathname || new_state == S::search ||
             new_state == S::hash) &&
            !m_result.hostname) {
            m_result.hostname = "";
        }
        // The same for the pathname before a search or hash: "/" if the protocol matches
        // a special scheme, else the empty string.
        bool before_pathname = from_identity || m_state == S::hostname || m_state == S::port;
        if (before_pathname && (new_state == S::search || new_state == S::hash) &&
            !m_result.pathname) {
            m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
        }
        // And the empty search before a hash.
        if ((before_pathname || m_state == S::pathname) && new_state == S::hash &&
            !m_result.search) {
            m_result.search = "";
        }
    }
    // "Set parser's state to new state. Increment parser's token index by skip. Set
    // parser's component start to parser's token index. Set parser's token increment
    // to 0."
    m_state = new_state;
    m_token_index += skip;
    m_component_start = m_token_index;
    m_token_increment = 0;
}

// "compute protocol matches a special scheme flag": compiles the protocol text read so
// far and tests it against the special schemes.
Status ConstructorStringParser::compute_protocol_matches_special_scheme() {
    std::string protocol_string = make_component_string();
    auto component = PELORIN_TRY(pattern::Component::compile(
        protocol_string, pattern::canonicalize_protocol, pattern::default_options));
    if (pattern::protocol_component_matches_special_scheme(*component)) {
        m_protocol_matches_special_scheme = true;
    }
    return {};
}

Result<UrlPatternInit> ConstructorStringParser::run() {
    using S = ParserState;
    // "Let parser be a new constructor string parser whose input is input and token list
    // is the result of running tokenize given input and "lenient"."
    m_tokens = PELORIN_TRY(pattern::tokenize(m_input, pattern::TokenizePolicy::lenient));
    // "While parser's token index is less than parser's token list size:"
    while (m_token_index < m_tokens.size()) {
        m_token_increment = 1;
        // "If parser's token list[parser's token index]'s type is "end" then:"
        if (m_tokens[m_token_index].type == TokenType::end) {
            // "If parser's state is "init"": a string without a protocol is relative:
            // a hash, a search or a pathname from its start.
            if (m_state == S::init) {
                rewind();
                if (is_hash_prefix())
                    change_state(S::hash, 1);
                else if (is_search_prefix())
                    change_state(S::search, 1);
                else
                    change_state(S::pathname, 0);
                m_token_index += m_token_increment;
                continue;
            }
            // "If parser's state is "authority"": what followed "//" was all hostname.
            if (m_state == S::authority) {
                rewind_and_set_state(S::hostname);
                m_token_index += m_token_increment;
                continue;
            }
            change_state(S::done, 0);
            break;
        }
        // Inside a "{...}" group nothing ends a component.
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
        // "Switch on parser's state and run the associated steps:"
        switch (m_state) {
            case S::init:
                if (is_protocol_suffix()) rewind_and_set_state(S::protocol);
                break;
            case S::protocol:
                // "Let next state be "pathname". Let skip be 1. If the result of running
                // next is authority slashes given parser is true: set next state to
                // "authority"; set skip to 3. Otherwise if parser's protocol matches a
                // special scheme flag is true, then set next state to "authority"."
                if (is_protocol_suffix()) {
                    PELORIN_TRY_STATUS(compute_protocol_matches_special_scheme());
                    S next_state = S::pathname;
                    std::size_t skip = 1;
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
                if (is_identity_terminator())
                    rewind_and_set_state(S::username);
                else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                    rewind_and_set_state(S::hostname);
                break;
            case S::username:
                if (is_password_prefix())
                    change_state(S::password, 1);
                else if (is_identity_terminator())
                    change_state(S::hostname, 1);
                break;
            case S::password:
                if (is_identity_terminator()) change_state(S::hostname, 1);
                break;
            case S::hostname:
                // A ":" inside "[...]" belongs to an IPv6 address, not the port prefix.
                if (is_ipv6_open())
                    ++m_hostname_ipv6_bracket_depth;
                else if (is_ipv6_close())
                    --m_hostname_ipv6_bracket_depth;
                else if (is_port_prefix() && m_hostname_ipv6_bracket_depth == 0)
                    change_state(S::port, 1);
                else if (is_pathname_start())
                    change_state(S::pathname, 0);
                else if (is_search_prefix())
                    change_state(S::search, 1);
                else if (is_hash_prefix())
                    change_state(S::hash, 1);
                break;
            case S::port:
                if (is_pathname_start())
                    change_state(S::pathname, 0);
                else if (is_search_prefix())
                    change_state(S::search, 1);
                else if (is_hash_prefix())
                    change_state(S::hash, 1);
                break;
            case S::pathname:
                if (is_search_prefix())
                    change_state(S::search, 1);
                else if (is_hash_prefix())
                    change_state(S::hash, 1);
                break;
            case S::search:
                if (is_hash_prefix()) change_state(S::hash, 1);
                break;
            case S::hash:
            case S::done: break;
        }
        m_token_index += m_token_increment;
    }
    // "If parser's result contains "hostname" and not "port", then set parser's
    // result["port"] to the empty string."
    if (m_result.hostname && !m_result.port) m_result.port = "";
    return m_result;
}

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
    return ConstructorStringParser(input).run();
}

}  // namespace pelorin::url
