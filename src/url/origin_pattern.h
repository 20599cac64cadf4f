// Origin patterns of the access tables: a URL pattern read from a constructor string
// with the origin-pattern rules (a hostname without a port matches only the default
// port; an empty or absent search and hash, and an empty, absent or "/" pathname,
// match anything), kept together with its source text.
// Immutable; copies share the compiled pattern and may be used from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace pelorin {

class OriginPattern {
public:
    const std::string& source() const { return m_source; }
    const url::UrlPattern& pattern() const { return *m_pattern; }

private:
    friend Result<OriginPattern> parse_origin_pattern(std::string_view text);
    OriginPattern(std::string source, std::shared_ptr<const url::UrlPattern> pattern)
        : m_source(std::move(source)), m_pattern(std::move(pattern)) {}

    std::string m_source;
    std::shared_ptr<const url::UrlPattern> m_pattern;
};

[[nodiscard]] Result<OriginPattern> parse_origin_pattern(std::string_view text);

// Matches the address's protocol, username, password, hostname, port, pathname, search
// and hash against the pattern's components; all eight must match.
bool test_origin_pattern(const OriginPattern& pattern, const url::Url& address);

}  // namespace pelorin
