// URL Pattern Standard, the URLPattern class: "create" a URL pattern from a
// URLPatternInit, and "match" a URL or an init against its eight components.
#include "url/url_pattern.h"

#include "url/pattern/canonicalize.h"
#include "url/pattern/code_point.h"
#include "url/pattern/component.h"

namespace pelorin::url {

using pattern::Component;
using pattern::default_options;
using pattern::EncodingCallback;
using pattern::hostname_options;
using pattern::InitType;

namespace {

// "hostname pattern is an IPv6 address": "[", or "{[" or "\[".
bool hostname_pattern_is_ipv6_address(std::string_view input) {
    if (input.size() < 2) return false;
    if (input[0] == '[') return true;
    return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

std::size_t index_of(UrlPatternComponentKind kind) { return static_cast<std::size_t>(kind); }

using ComponentValues = std::string_view[url_pattern_component_count];

void url_components(const Url& url, ComponentValues& values) {
    values[index_of(UrlPatternComponentKind::protocol)] = url.scheme();
    values[index_of(UrlPatternComponentKind::username)] = url.username();
    values[index_of(UrlPatternComponentKind::password)] = url.password();
    values[index_of(UrlPatternComponentKind::hostname)] = url.hostname();
    values[index_of(UrlPatternComponentKind::port)] = url.port();
    values[index_of(UrlPatternComponentKind::pathname)] = url.pathname();
    values[index_of(UrlPatternComponentKind::search)] = url.query().value_or(std::string_view());
    values[index_of(UrlPatternComponentKind::hash)] = url.fragment().value_or(std::string_view());
}

}  // namespace

class UrlPatternBuilder {
public:
    static Result<UrlPattern> create(const UrlPatternInit& init, bool ignore_case);
};

// "create" a URL pattern.
Result<UrlPattern> UrlPatternBuilder::create(const UrlPatternInit& init, bool ignore_case) {
    using K = UrlPatternComponentKind;
    // "Let processedInit be the result of process a URLPatternInit given input,
    // "pattern", null, null, null, null, null, null, null, and null."
    UrlPatternInit p = PELORIN_TRY(pattern::process_init(init, InitType::pattern));
    // "For each componentName of « "protocol", "username", "password", "hostname",
    // "port", "pathname", "search", "hash" »: if processedInit[componentName] does not
    // exist, then set processedInit[componentName] to "*"."
    for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                         &p.search, &p.hash}) {
        if (!*member) *member = "*";
    }
    // "If processedInit["protocol"] is a special scheme and processedInit["port"] is a
    // string which represents its corresponding default port in radix-10 using ASCII
    // digits then set processedInit["port"] to the empty string."
    if (is_special_scheme(*p.protocol)) {
        auto port = default_port(*p.protocol);
        if (port && *p.port == std::to_string(*port)) p.port = "";
    }
    UrlPattern result;
    // "Set urlPattern's X component to the result of compiling a component given
    // processedInit["X"], the encoding callback and the options" for each component.
    auto compile = [&result](K kind, std::string_view input, const EncodingCallback& encode,
                             const pattern::Options& options) -> Status {
        result.m_components[index_of(kind)] =
            PELORIN_TRY(Component::compile(input, encode, options));
        return {};
    };
    const EncodingCallback hostname = [](std::string_view v) {
        return pattern::canonicalize_hostname(v);
    };
    const EncodingCallback port = [](std::string_view v) { return pattern::canonicalize_port(v); };
    PELORIN_TRY_STATUS(
        compile(K::protocol, *p.protocol, pattern::canonicalize_protocol, default_options));
    PELORIN_TRY_STATUS(
        compile(K::username, *p.username, pattern::canonicalize_userinfo, default_options));
    PELORIN_TRY_STATUS(
        compile(K::password, *p.password, pattern::canonicalize_userinfo, default_options));
    // "If the result running hostname pattern is an IPv6 address given
    // processedInit["hostname"] is true, then set urlPattern's hostname component to the
    // result of compiling a component given processedInit["hostname"], canonicalize an
    // IPv6 hostname, and hostname options."
    if (hostname_pattern_is_ipv6_address(*p.hostname)) {
        const EncodingCallback ipv6 = pattern::canonicalize_ipv6_hostname;
        PELORIN_TRY_STATUS(compile(K::hostname, *p.hostname, ipv6, hostname_options));
    } else {
        PELORIN_TRY_STATUS(compile(K::hostname, *p.hostname, hostname, hostname_options));
    }
    PELORIN_TRY_STATUS(compile(K::port, *p.port, port, default_options));
    // "Let compileOptions be a copy of the default options with the ignore case property
    // set to options["ignoreCase"]."
    pattern::Options compile_options = pattern::default_options;
    compile_options.ignore_case = ignore_case;
    // "If the result of running protocol component matches a special scheme given
    // urlPattern's protocol component is true, then: let pathCompileOptions be copy of
    // the pathname options with the ignore case property set to options["ignoreCase"]";
    // the pathname is compiled with canonicalize a pathname. "Otherwise set urlPattern's
    // pathname component to the result of compiling a component given
    // processedInit["pathname"], canonicalize an opaque pathname, and compileOptions."
    if (pattern::protocol_component_matches_special_scheme(
            *result.m_components[index_of(K::protocol)])) {
        pattern::Options path_options = pattern::pathname_options;
        path_options.ignore_case = ignore_case;
        PELORIN_TRY_STATUS(
            compile(K::pathname, *p.pathname, pattern::canonicalize_pathname, path_options));
    } else {
        PELORIN_TRY_STATUS(compile(K::pathname, *p.pathname, pattern::canonicalize_opaque_pathname,
                                   compile_options));
    }
    PELORIN_TRY_STATUS(
        compile(K::search, *p.search, pattern::canonicalize_search, compile_options));
    PELORIN_TRY_STATUS(compile(K::hash, *p.hash, pattern::canonicalize_hash, compile_options));
    return result;
}

UrlPattern::UrlPattern() = default;
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPattern> UrlPattern::parse(std::string_view constructor_string,
                                     std::optional<std::string_view> base_url, bool ignore_case) {
    // "initialize": "Set init to the result of running parse a constructor string given
    // input."
    UrlPatternInit init = PELORIN_TRY(parse_constructor_string(constructor_string));
    // "If baseURL is null and init["protocol"] does not exist, then throw a TypeError."
    if (!base_url && !init.protocol)
        return pattern::type_error("a relative pattern needs a base URL");
    // "If baseURL is not null, set init["baseURL"] to baseURL."
    if (base_url) init.base_url = std::string(*base_url);
    return UrlPatternBuilder::create(init, ignore_case);
}

Result<UrlPattern> UrlPattern::from_init(const UrlPatternInit& init, bool ignore_case) {
    return UrlPatternBuilder::create(init, ignore_case);
}

bool UrlPattern::test_components(const std::string_view (&values)[8]) const {
    for (std::size_t i = 0; i < url_pattern_component_count; ++i) {
        if (!m_components[i]->match(values[i], nullptr)) return false;
    }
    return true;
}

// The matching steps of "match" once the eight component values are known: each
// component's regular expression runs on its value; "create a component match result"
// pairs the group names with what the groups captured.
std::optional<UrlPatternResult> UrlPattern::match_components(
    const std::string_view (&values)[8], std::vector<UrlPatternInput> inputs) const {
    UrlPatternResult result;
    result.inputs = std::move(inputs);
    UrlPatternComponentResult* outputs[url_pattern_component_count] = {
        &result.protocol, &result.username, &result.password, &result.hostname,
        &result.port,     &result.pathname, &result.search,   &result.hash};
    std::vector<std::optional<std::string>> groups;
    for (std::size_t i = 0; i < url_pattern_component_count; ++i) {
        const Component& component = *m_components[i];
        if (!component.match(values[i], &groups)) return std::nullopt;
        outputs[i]->input = std::string(values[i]);
        for (std::size_t g = 0; g < component.group_names().size(); ++g) {
            outputs[i]->groups[component.group_names()[g]] = std::move(groups[g]);
        }
    }
    return result;
}

bool UrlPattern::test(const Url& url) const {
    ComponentValues values;
    url_components(url, values);
    return test_components(values);
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
    ComponentValues values;
    url_components(url, values);
    return match_components(values, {UrlPatternInput(url.href())});
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
    auto result = exec(UrlPatternInput(std::string(input)), base_url);
    return result && result->has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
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

// "match": null when the input does not parse or a component does not match; a base URL
// beside a URLPatternInit is a TypeError.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
    std::vector<UrlPatternInput> inputs{input};
    if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
        // "If baseURLString was given, throw a TypeError."
        if (base_url)
            return pattern::type_error("a base URL cannot accompany a URLPatternInit input");
        // "Let applyResult be the result of process a URLPatternInit given input, "url",
        // protocol, username, password, hostname, port, pathname, search, and hash. If
        // this throws an exception, catch it, and return null."
        auto applied = pattern::process_init(*init, InitType::url);
        if (!applied) return std::optional<UrlPatternResult>();
        ComponentValues values = {*applied->protocol, *applied->username, *applied->password,
                                  *applied->hostname, *applied->port,     *applied->pathname,
                                  *applied->search,   *applied->hash};
        return match_components(values, std::move(inputs));
    }
    // "Let baseURL be null. If baseURLString was given: set baseURL to the result of
    // running the basic URL parser on baseURLString. If baseURL is failure, return null.
    // Append baseURLString to inputs." Then "Set url to the result of running the basic
    // URL parser on input with baseURL. If url is failure, return null."
    const std::string& text = std::get<std::string>(input);
    std::optional<Url> base;
    if (base_url) {
        inputs.emplace_back(std::string(*base_url));
        base = Url::parse(*base_url);
        if (!base) return std::optional<UrlPatternResult>();
    }
    auto url = Url::parse(text, base ? &*base : nullptr);
    if (!url) return std::optional<UrlPatternResult>();
    ComponentValues values;
    url_components(*url, values);
    return match_components(values, std::move(inputs));
}

std::string_view UrlPattern::component(UrlPatternComponentKind kind) const {
    const auto& c = m_components[index_of(kind)];
    return c ? std::string_view(c->pattern_string()) : std::string_view();
}
std::string_view UrlPattern::protocol() const {
    return component(UrlPatternComponentKind::protocol);
}
std::string_view UrlPattern::username() const {
    return component(UrlPatternComponentKind::username);
}
std::string_view UrlPattern::password() const {
    return component(UrlPatternComponentKind::password);
}
std::string_view UrlPattern::hostname() const {
    return component(UrlPatternComponentKind::hostname);
}
std::string_view UrlPattern::port() const { return component(UrlPatternComponentKind::port); }
std::string_view UrlPattern::pathname() const {
    return component(UrlPatternComponentKind::pathname);
}
std::string_view UrlPattern::search() const { return component(UrlPatternComponentKind::search); }
std::string_view UrlPattern::hash() const { return component(UrlPatternComponentKind::hash); }

bool UrlPattern::has_regexp_groups() const {
    for (const auto& c : m_components) {
        if (c && c->has_regexp_groups()) return true;
    }
    return false;
}

}  // namespace pelorin::url
