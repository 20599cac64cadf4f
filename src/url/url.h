// WHATWG URL Standard: the basic URL parser, the URL serializer, origins and the
// application/x-www-form-urlencoded parser. A parsed URL is its serialisation plus the
// offsets of its components, so reading a component never allocates.
// Immutable after parsing; safe to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"

namespace pelorin::url {

// The kind of a URL's host, as the host parser returns it.
enum class HostKind : std::uint8_t {
    none,    // the host is null
    empty,   // the empty host
    domain,  // a domain (ASCII, after domain-to-ASCII)
    ipv4,
    ipv6,
    opaque,  // an opaque host of a non-special URL
};

// An origin: the tuple (scheme, host, port) or an opaque origin. An opaque origin
// carries no identity of its own here: it is same-origin only with the very same
// object, and a copy of it is a different origin. That is the conservative reading for
// access decisions: two pages with opaque origins never share anything.
class Origin {
public:
    Origin() = default;  // opaque
    Origin(std::string scheme, std::string host, std::optional<std::uint16_t> port);

    bool is_opaque() const { return m_opaque; }
    const std::string& scheme() const { return m_scheme; }
    const std::string& host() const { return m_host; }  // host serialisation
    std::optional<std::uint16_t> port() const { return m_port; }

    // "same origin": both tuples with equal scheme, host and port.
    bool same_origin(const Origin& other) const;
    // The serialization of an origin: "null" for an opaque origin.
    std::string serialize() const;

private:
    bool m_opaque = true;
    std::string m_scheme;
    std::string m_host;
    std::optional<std::uint16_t> m_port;
};

class Url {
public:
    // The basic URL parser without state override; nullopt on failure.
    static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
    static bool can_parse(std::string_view input, const Url* base = nullptr);

    const std::string& href() const { return m_href; }
    std::string_view protocol() const;  // "https:"
    std::string_view scheme() const;    // "https"
    std::string_view username() const;
    std::string_view password() const;
    std::string_view host() const;      // host[:port]
    std::string_view hostname() const;  // host serialisation, IPv6 in brackets
    std::string_view port() const;      // "" when null
    std::optional<std::uint16_t> port_number() const;
    std::uint16_t port_or_default() const;  // 0 when the scheme has no default port
    std::string_view pathname() const;
    std::string_view search() const;  // "" or "?..."
    std::optional<std::string_view> query() const;
    std::string_view hash() const;  // "" or "#..."
    std::optional<std::string_view> fragment() const;

    bool has_opaque_path() const { return m_opaque_path; }
    bool is_special() const { return m_special; }
    bool has_host() const { return m_host_kind != HostKind::none; }
    HostKind host_kind() const { return m_host_kind; }
    bool host_is_domain() const { return m_host_kind == HostKind::domain; }
    bool has_credentials() const;
    Origin origin() const;

    bool operator==(const Url& other) const { return m_href == other.m_href; }

private:
    friend class UrlParser;
    Url() = default;

    // Layout of m_href:  scheme ":" ["//" [user [":" pass] "@"] host [":" port]] ["/."] path ["?"
    // query] ["#" fragment]
    std::string m_href;
    std::uint32_t m_protocol_end = 0;    // just past ":"
    std::uint32_t m_username_start = 0;  // == m_host_start when there are no credentials
    std::uint32_t m_username_end = 0;
    std::uint32_t m_host_start = 0;  // first byte of the host serialisation
    std::uint32_t m_host_end = 0;
    std::uint32_t m_pathname_start = 0;  // first byte of the path (after any "/.")
    std::uint32_t m_search_start = 0;    // at "?", or == m_hash_start when the query is null
    std::uint32_t m_hash_start = 0;      // at "#", or == size when the fragment is null
    std::uint32_t m_port = 0;            // valid when m_has_port
    bool m_has_port = false;
    bool m_has_query = false;
    bool m_has_fragment = false;
    bool m_opaque_path = false;
    bool m_special = false;
    HostKind m_host_kind = HostKind::none;
};

// Parses an absolute URL (no base) for the places that need a reason when it fails:
// "relative URL without a base" when the text has no scheme, else "invalid URL".
[[nodiscard]] Result<Url> parse_url(std::string_view input);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host parser's domain to ASCII (UTS #46 ToASCII with the URL Standard's options);
// nullopt on failure. `be_strict` selects UseSTD3ASCIIRules and VerifyDnsLength.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// The host parser (special URLs: domains, IPv4, IPv6; non-special: opaque hosts).
// Returns the host serialisation and its kind, or nullopt on failure.
std::optional<std::pair<std::string, HostKind>> parse_host(std::string_view input, bool is_opaque);

// application/x-www-form-urlencoded parser (URL Standard, 5.1).
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// UTF-8 decode without BOM (Encoding Standard): invalid sequences become U+FFFD, one
// for each maximal subpart, as the Encoding Standard's decoder gives them.
inline std::string utf8_decode_without_bom(std::string_view input) {
    return decode_utf8_lossy(input);
}

// The pairs of a URL's query read as application/x-www-form-urlencoded: split at "&",
// empty pieces skipped, name and value split at the first "=", "+" read as a space,
// percent-escapes decoded (invalid UTF-8 becomes U+FFFD).
inline std::vector<std::pair<std::string, std::string>> decode_query_pairs(std::string_view query) {
    return parse_form_urlencoded(query);
}

// Percent-decodes bytes ("%" followed by two hex digits); other bytes are kept.
std::string percent_decode(std::string_view input);

}  // namespace pelorin::url
