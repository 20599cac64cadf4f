#include "url/origin_pattern.h"

namespace pelorin {

// The origin-pattern rules on top of the URL Pattern constructor string: components
// the text leaves open match anything, so "https://host/*" accepts every page of that
// host (default port only) whatever its query and fragment.
Result<OriginPattern> parse_origin_pattern(std::string_view text) {
    auto init = url::parse_constructor_string(text);
    if (!init) return failf("invalid origin pattern {}: {}", text, init.error().message);
    // A relative pattern has nothing to stand on: the constructor would need a base URL.
    if (!init->protocol) return failf("invalid origin pattern {}: no scheme", text);
    if (!init->search || init->search->empty()) init->search = "*";
    if (!init->hash || init->hash->empty()) init->hash = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    auto pattern = url::UrlPattern::from_init(*init);
    if (!pattern) return failf("invalid origin pattern {}: {}", text, pattern.error().message);
    return OriginPattern(std::string(text),
                         std::make_shared<const url::UrlPattern>(std::move(*pattern)));
}

bool test_origin_pattern(const OriginPattern& pattern, const url::Url& address) {
    return pattern.pattern().test(address);
}

}  // namespace pelorin
