// WHATWG URL Pattern Standard, the public face of src/url/pattern/ (tokenizer, pattern
// parser, canonicalisation, constructor string parser, the pattern and its ECMAScript
// regular expressions on PCRE2). Patterns compile once, to PCRE2 programs with
// ECMAScript-like options ("u" flag, optionally "i"); matching never recompiles.
// Immutable after construction: test() and exec() may run on any thread at once (each
// call uses its own match data).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "url/url.h"

namespace pelorin::url {

// The dictionary URLPatternInit; an absent member is std::nullopt.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;

    bool operator==(const UrlPatternInit&) const = default;
};

// One component of a match: the input and the named groups (an unmatched optional
// group is std::nullopt, which the standard reports as undefined).
struct UrlPatternComponentResult {
    std::string input;
    std::map<std::string, std::optional<std::string>> groups;
};

// The input of test()/exec(): a URL string or a URLPatternInit.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternResult {
    std::vector<UrlPatternInput> inputs;
    UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

enum class UrlPatternComponentKind : std::uint8_t {
    protocol,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash
};
inline constexpr std::size_t url_pattern_component_count = 8;

// "parse a constructor string": splits a constructor string into its components
// without processing them (a hostname without a port gives the empty port).
[[nodiscard]] Result<UrlPatternInit> parse_constructor_string(std::string_view input);

namespace pattern {
class Component;  // one component's pattern string, regular expression and group names
}  // namespace pattern

class UrlPattern {
public:
    // new URLPattern(input, baseURL, {ignoreCase}) with a constructor string.
    [[nodiscard]] static Result<UrlPattern> parse(
        std::string_view constructor_string,
        std::optional<std::string_view> base_url = std::nullopt, bool ignore_case = false);
    // new URLPattern(init, {ignoreCase}).
    [[nodiscard]] static Result<UrlPattern> from_init(const UrlPatternInit& init,
                                                      bool ignore_case = false);

    // test()/exec() with a parsed URL.
    bool test(const Url& url) const;
    std::optional<UrlPatternResult> exec(const Url& url) const;
    // test()/exec() with a string input and optional base URL; a string that does not
    // parse gives no match (as the standard's "match" returns null).
    bool test(std::string_view input,
              std::optional<std::string_view> base_url = std::nullopt) const;
    std::optional<UrlPatternResult> exec(
        std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    // test()/exec() with a URLPatternInit input (processed with type "url"). A base
    // URL given beside an init is a TypeError, reported as an error.
    bool test(const UrlPatternInit& input) const;
    std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
    [[nodiscard]] Result<std::optional<UrlPatternResult>> exec(
        const UrlPatternInput& input, std::optional<std::string_view> base_url) const;

    // The component pattern strings, as the getters of the standard return them.
    std::string_view protocol() const;
    std::string_view username() const;
    std::string_view password() const;
    std::string_view hostname() const;
    std::string_view port() const;
    std::string_view pathname() const;
    std::string_view search() const;
    std::string_view hash() const;
    std::string_view component(UrlPatternComponentKind kind) const;

    // True when any component uses a regexp group.
    bool has_regexp_groups() const;

    UrlPattern(UrlPattern&&) noexcept;
    UrlPattern& operator=(UrlPattern&&) noexcept;
    UrlPattern(const UrlPattern&) = delete;
    UrlPattern& operator=(const UrlPattern&) = delete;
    ~UrlPattern();

private:
    UrlPattern();
    friend class UrlPatternBuilder;
    std::optional<UrlPatternResult> match_components(const std::string_view (&values)[8],
                                                     std::vector<UrlPatternInput> inputs) const;
    bool test_components(const std::string_view (&values)[8]) const;
    std::unique_ptr<pattern::Component> m_components[url_pattern_component_count];
};

}  // namespace pelorin::url
