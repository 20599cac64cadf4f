#include "url/url.h"

namespace pelorin::url {

Origin::Origin(std::string scheme, std::string host, std::optional<std::uint16_t> port)
    : m_opaque(false), m_scheme(std::move(scheme)), m_host(std::move(host)), m_port(port) {}

bool Origin::same_origin(const Origin& other) const {
    if (m_opaque || other.m_opaque) {
        return this == &other;
    }
    return m_scheme == other.m_scheme && m_host == other.m_host && m_port == other.m_port;
}

std::string Origin::serialize() const {
    if (m_opaque) {
        return "null";
    }
    std::string out = m_scheme + "://" + m_host;
    if (m_port) {
        out += ':';
        out += std::to_string(*m_port);
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view, const Url*) { return std::nullopt; }
bool Url::can_parse(std::string_view input, const Url* base) { return parse(input, base).has_value(); }

std::string_view Url::protocol() const { return std::string_view(m_href).substr(0, m_protocol_end); }
std::string_view Url::scheme() const { return std::string_view(m_href).substr(0, m_protocol_end - 1); }
std::string_view Url::username() const {
    return std::string_view(m_href).substr(m_username_start, m_username_end - m_username_start);
}
std::string_view Url::password() const {
    if (m_username_start == m_host_start || m_username_end + 1 >= m_host_start) return {};
    return std::string_view(m_href).substr(m_username_end + 1, m_host_start - 1 - (m_username_end + 1));
}
std::string_view Url::hostname() const {
    return std::string_view(m_href).substr(m_host_start, m_host_end - m_host_start);
}
std::string_view Url::host() const {
    std::size_t end = m_has_port ? m_pathname_start : m_host_end;
    return std::string_view(m_href).substr(m_host_start, end - m_host_start);
}
std::string_view Url::port() const {
    if (!m_has_port) return {};
    return std::string_view(m_href).substr(m_host_end + 1, m_pathname_start - m_host_end - 1);
}
std::optional<std::uint16_t> Url::port_number() const {
    if (!m_has_port) return std::nullopt;
    return static_cast<std::uint16_t>(m_port);
}
std::uint16_t Url::port_or_default() const {
    if (m_has_port) return static_cast<std::uint16_t>(m_port);
    return default_port(scheme()).value_or(0);
}
std::string_view Url::pathname() const {
    return std::string_view(m_href).substr(m_pathname_start, m_search_start - m_pathname_start);
}
std::string_view Url::search() const {
    if (!m_has_query || m_hash_start - m_search_start <= 1) return {};
    return std::string_view(m_href).substr(m_search_start, m_hash_start - m_search_start);
}
std::optional<std::string_view> Url::query() const {
    if (!m_has_query) return std::nullopt;
    return std::string_view(m_href).substr(m_search_start + 1, m_hash_start - m_search_start - 1);
}
std::string_view Url::hash() const {
    if (!m_has_fragment || m_href.size() - m_hash_start <= 1) return {};
    return std::string_view(m_href).substr(m_hash_start);
}
std::optional<std::string_view> Url::fragment() const {
    if (!m_has_fragment) return std::nullopt;
    return std::string_view(m_href).substr(m_hash_start + 1);
}
bool Url::has_credentials() const { return m_username_start != m_host_start; }

Origin Url::origin() const { return Origin(); }

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view) { return {}; }
std::string percent_decode(std::string_view input) { return std::string(input); }

}  // namespace pelorin::url
