#include "url/origin_pattern.h"

namespace pelorin {
Result<OriginPattern> parse_origin_pattern(std::string_view text) {
    auto pattern = url::UrlPattern::parse(text);
    if (!pattern) return std::unexpected(pattern.error());
    return OriginPattern(std::string(text), std::make_shared<const url::UrlPattern>(std::move(*pattern)));
}
bool test_origin_pattern(const OriginPattern& pattern, const url::Url& address) {
    return pattern.pattern().test(address);
}
}  // namespace pelorin
