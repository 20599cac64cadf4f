#include "url/url_pattern.h"

namespace pelorin::url {

class CompiledComponent {
public:
    std::string pattern_string;
};

UrlPattern::UrlPattern() = default;
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPattern> UrlPattern::parse(std::string_view, std::optional<std::string_view>, bool) {
    return fail("not implemented");
}
Result<UrlPattern> UrlPattern::from_init(const UrlPatternInit&, bool) { return fail("not implemented"); }
bool UrlPattern::test(const Url&) const { return false; }
std::optional<UrlPatternResult> UrlPattern::exec(const Url&) const { return std::nullopt; }
bool UrlPattern::test(std::string_view, std::optional<std::string_view>) const { return false; }
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view, std::optional<std::string_view>) const {
    return std::nullopt;
}
bool UrlPattern::test(const UrlPatternInit&) const { return false; }
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit&) const { return std::nullopt; }
std::string_view UrlPattern::component(UrlPatternComponentKind kind) const {
    const auto& c = m_components[static_cast<std::size_t>(kind)];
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
bool UrlPattern::has_regexp_groups() const { return false; }
std::optional<UrlPatternResult> UrlPattern::match_components(const std::string_view (&)[8], bool) const {
    return std::nullopt;
}

}  // namespace pelorin::url
