#include "url/url.h"

#include <cstring>

#include "url/host_parser.h"
#include "url/percent_encode.h"

namespace pelorin::url {

using namespace detail;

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

bool is_special_scheme(std::string_view scheme) {
    switch (scheme.size()) {
        case 2: return scheme == "ws";
        case 3: return scheme == "wss" || scheme == "ftp";
        case 4: return scheme == "http" || scheme == "file";
        case 5: return scheme == "https";
        default: return false;
    }
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The basic URL parser (URL Standard, 4.4), without state override. The URL record is
// built directly as its serialisation: the standard's components are produced in the
// order in which the serializer writes them, so the parser appends to one buffer and
// records where each component starts. Paths are the one place where the parser goes
// back: "shorten url's path" truncates the buffer at the last "/".
class UrlParser {
public:
    UrlParser(std::string_view input, const Url* base) : m_input(input), m_base(base) {}

    std::optional<Url> run();

private:
    static constexpr std::size_t eof = static_cast<std::size_t>(-1);

    char at(std::size_t i) const { return i < m_input.size() ? m_input[i] : '\0'; }
    bool at_end(std::size_t i) const { return i >= m_input.size(); }
    bool is_slash(char c) const { return c == '/' || (m_url.m_special && c == '\\'); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_href.size()); }

    bool scheme_state(std::size_t scheme_end);
    bool no_scheme_state();
    bool special_relative_or_authority_state(std::size_t p);
    bool relative_state(std::size_t p);
    bool relative_slash_state(std::size_t p);
    bool special_authority_ignore_slashes_state(std::size_t p);
    bool authority_state(std::size_t p);
    bool path_start_state(std::size_t p);
    bool path_state(std::size_t p);
    bool opaque_path_state(std::size_t p);
    bool query_state(std::size_t p);
    bool fragment_state(std::size_t p);
    bool file_state(std::size_t p);
    bool file_slash_state(std::size_t p);
    bool file_host_state(std::size_t p);

    void copy_base_scheme();
    void copy_base_authority();
    void copy_base_path();
    void copy_base_query();
    void set_no_credentials_at_host();
    void shorten_path();
    bool path_is_single_normalized_drive_letter() const;
    bool starts_with_windows_drive_letter(std::size_t p) const;
    Url finish();

    std::string_view m_input;
    const Url* m_base;
    Url m_url;
    std::string& m_href = m_url.m_href;
    bool m_is_file = false;
};

namespace {

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

bool is_scheme_code_point(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// A Windows drive letter: an ASCII alpha followed by ":" or "|".
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// A single-dot URL path segment: "." or "%2e", ASCII case-insensitive.
bool is_single_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// A double-dot URL path segment: "..", ".%2e", "%2e." or "%2e%2e", case-insensitive.
bool is_double_dot(std::string_view s) {
    auto dot_at = [&](std::size_t& i) {
        if (i < s.size() && s[i] == '.') {
            i += 1;
            return true;
        }
        if (i + 2 < s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
            i += 3;
            return true;
        }
        return false;
    };
    if (s.size() < 2 || s.size() > 6) return false;
    std::size_t i = 0;
    return dot_at(i) && dot_at(i) && i == s.size();
}

}  // namespace

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
    // "Remove any leading and trailing C0 control or space from input."
    std::size_t first = 0;
    std::size_t last = input.size();
    while (first < last && is_c0_control_or_space(input[first])) ++first;
    while (last > first && is_c0_control_or_space(input[last - 1])) --last;
    input = input.substr(first, last - first);
    // "Remove all ASCII tab or newline from input."
    if (std::memchr(input.data(), '\t', input.size()) ||
        std::memchr(input.data(), '\n', input.size()) ||
        std::memchr(input.data(), '\r', input.size())) {
        std::string cleaned;
        cleaned.reserve(input.size());
        for (char c : input) {
            if (!is_tab_or_newline(c)) cleaned += c;
        }
        return UrlParser(cleaned, base).run();
    }
    return UrlParser(input, base).run();
}

bool Url::can_parse(std::string_view input, const Url* base) {
    return parse(input, base).has_value();
}

Result<Url> parse_url(std::string_view input) {
    auto url = Url::parse(input);
    if (url) return std::move(*url);
    // Without a scheme the parser needs a base URL (the no scheme state).
    std::size_t i = 0;
    while (i < input.size() && static_cast<unsigned char>(input[i]) <= 0x20) ++i;
    bool has_scheme = i < input.size() && is_ascii_alpha(input[i]);
    if (has_scheme) {
        std::size_t j = i + 1;
        while (j < input.size() && (is_scheme_code_point(input[j]) || is_tab_or_newline(input[j])))
            ++j;
        has_scheme = j < input.size() && input[j] == ':';
    }
    return fail(has_scheme ? "invalid URL" : "relative URL without a base");
}

std::optional<Url> UrlParser::run() {
    m_href.reserve(m_input.size() + 16);
    // scheme start state: "If c is an ASCII alpha, ... set state to scheme state."
    if (!m_input.empty() && is_ascii_alpha(m_input[0])) {
        std::size_t i = 1;
        while (i < m_input.size() && is_scheme_code_point(m_input[i])) ++i;
        if (i < m_input.size() && m_input[i] == ':') {
            if (!scheme_state(i)) return std::nullopt;
            return finish();
        }
    }
    // "Otherwise, ... set state to no scheme state and decrease pointer by 1."
    if (!no_scheme_state()) return std::nullopt;
    return finish();
}

bool UrlParser::scheme_state(std::size_t scheme_end) {
    for (std::size_t i = 0; i < scheme_end; ++i) m_href += ascii_lower(m_input[i]);
    m_href += ':';
    m_url.m_protocol_end = size();
    std::string_view scheme(m_href.data(), scheme_end);
    m_url.m_special = is_special_scheme(scheme);
    m_is_file = scheme == "file";
    std::size_t p = scheme_end + 1;
    // "If url's scheme is "file": set state to file state."
    if (m_is_file) return file_state(p);
    // "Otherwise, if url is special, base is non-null, and base's scheme is url's
    // scheme: set state to special relative or authority state."
    if (m_url.m_special && m_base && m_base->scheme() == scheme)
        return special_relative_or_authority_state(p);
    // "Otherwise, if url is special, set state to special authority slashes state."
    if (m_url.m_special) {
        // special authority slashes state: "If c is U+002F (/) and remaining starts
        // with U+002F (/), ... increase pointer by 1"; either way the special authority
        // ignore slashes state follows.
        return special_authority_ignore_slashes_state(p);
    }
    // "Otherwise, if remaining starts with an U+002F (/), set state to path or
    // authority state and increase pointer by 1."
    if (at(p) == '/') {
        // path or authority state: "If c is U+002F (/), then set state to authority
        // state. Otherwise, set state to path state, and decrease pointer by 1."
        if (at(p + 1) == '/') return authority_state(p + 2);
        m_url.m_host_start = m_url.m_host_end = m_url.m_username_start = m_url.m_username_end =
            size();
        m_url.m_pathname_start = size();
        return path_state(p + 1);
    }
    // "Otherwise, set url's path to the empty string and set state to opaque path state."
    return opaque_path_state(p);
}

bool UrlParser::no_scheme_state() {
    // "If base is null, or base has an opaque path and c is not U+0023 (#), missing-
    // scheme-non-relative-URL validation error, return failure."
    if (!m_base) return false;
    char c = at(0);
    if (m_base->m_opaque_path) {
        if (c != '#' || m_input.empty()) return false;
        // "Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to
        // base's scheme, url's path to base's path, url's query to base's query, url's
        // fragment to the empty string, and set state to fragment state."
        m_url = *m_base;
        m_href.resize(m_base->m_hash_start);
        m_url.m_has_fragment = false;
        return fragment_state(1);
    }
    copy_base_scheme();
    // "Otherwise, if base's scheme is not "file", set state to relative state and
    // decrease pointer by 1. Otherwise, set state to file state and decrease pointer by 1."
    if (m_base->scheme() != "file") return relative_state(0);
    m_is_file = true;
    return file_state(0);
}

void UrlParser::copy_base_scheme() {
    m_href.assign(m_base->m_href, 0, m_base->m_protocol_end);
    m_url.m_protocol_end = m_base->m_protocol_end;
    m_url.m_special = m_base->m_special;
}

// Copies base's username, password, host and port.
void UrlParser::copy_base_authority() {
    const Url& b = *m_base;
    std::uint32_t end = b.has_host() ? b.m_pathname_start : b.m_protocol_end;
    if (!b.has_host()) {
        set_no_credentials_at_host();
        return;
    }
    m_href.append(b.m_href, b.m_protocol_end, end - b.m_protocol_end);
    m_url.m_username_start = b.m_username_start;
    m_url.m_username_end = b.m_username_end;
    m_url.m_host_start = b.m_host_start;
    m_url.m_host_end = b.m_host_end;
    m_url.m_host_kind = b.m_host_kind;
    m_url.m_has_port = b.m_has_port;
    m_url.m_port = b.m_port;
}

void UrlParser::set_no_credentials_at_host() {
    m_url.m_username_start = m_url.m_username_end = m_url.m_host_start = m_url.m_host_end = size();
    m_url.m_host_kind = HostKind::none;
}

void UrlParser::copy_base_path() {
    m_url.m_pathname_start = size();
    m_href.append(m_base->m_href, m_base->m_pathname_start,
                  m_base->m_search_start - m_base->m_pathname_start);
}

void UrlParser::copy_base_query() {
    if (!m_base->m_has_query) return;
    m_url.m_search_start = size();
    m_url.m_has_query = true;
    m_href.append(m_base->m_href, m_base->m_search_start,
                  m_base->m_hash_start - m_base->m_search_start);
}

bool UrlParser::special_relative_or_authority_state(std::size_t p) {
    // "If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
    // authority ignore slashes state and increase pointer by 1."
    if (at(p) == '/' && at(p + 1) == '/') return special_authority_ignore_slashes_state(p + 2);
    // "Otherwise, ... set state to relative state and decrease pointer by 1."
    return relative_state(p);
}

bool UrlParser::relative_state(std::size_t p) {
    char c = at(p);
    // "If c is U+002F (/), then set state to relative slash state. Otherwise, if url is
    // special and c is U+005C (\), ... set state to relative slash state."
    if (!at_end(p) && is_slash(c)) return relative_slash_state(p + 1);
    // "Otherwise: set url's username to base's username, url's password to base's
    // password, url's host to base's host, url's port to base's port, url's path to a
    // clone of base's path, and url's query to base's query."
    copy_base_authority();
    copy_base_path();
    if (at_end(p)) {
        copy_base_query();
        return true;
    }
    // "If c is U+003F (?), then set url's query to the empty string, and state to query state."
    if (c == '?') return query_state(p + 1);
    // "Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
    // fragment state."
    if (c == '#') {
        copy_base_query();
        return fragment_state(p + 1);
    }
    // "Otherwise, if c is not the EOF code point: set url's query to null, shorten url's
    // path, set state to path state and decrease pointer by 1."
    shorten_path();
    return path_state(p);
}

bool UrlParser::relative_slash_state(std::size_t p) {
    char c = at(p);
    // "If url is special and c is U+002F (/) or U+005C (\): set state to special
    // authority ignore slashes state."
    if (m_url.m_special && !at_end(p) && (c == '/' || c == '\\'))
        return special_authority_ignore_slashes_state(p + 1);
    // "Otherwise, if c is U+002F (/), then set state to authority state."
    if (c == '/' && !at_end(p)) return authority_state(p + 1);
    // "Otherwise, set url's username to base's username, url's password to base's
    // password, url's host to base's host, url's port to base's port, state to path
    // state, and then, decrease pointer by 1."
    copy_base_authority();
    m_url.m_pathname_start = size();
    return path_state(p);
}

bool UrlParser::special_authority_ignore_slashes_state(std::size_t p) {
    // "If c is neither U+002F (/) nor U+005C (\), then set state to authority state and
    // decrease pointer by 1. Otherwise, special-authority-slashes-missing validation error."
    while (!at_end(p) && (m_input[p] == '/' || m_input[p] == '\\')) ++p;
    return authority_state(p);
}

// The authority state and the host and port states, run over the whole authority at
// once: it ends at the first "/", "?", "#" (or "\" when url is special).
bool UrlParser::authority_state(std::size_t p) {
    std::size_t end = p;
    std::size_t last_at = eof;
    while (end < m_input.size()) {
        char c = m_input[end];
        if (c == '/' || c == '?' || c == '#' || (c == '\\' && m_url.m_special)) break;
        if (c == '@') last_at = end;
        ++end;
    }
    m_href += "//";
    m_url.m_username_start = size();
    std::size_t host_begin = p;
    if (last_at != eof) {
        // "If c is U+0040 (@): ... If atSignSeen is true, then prepend "%40" to buffer.
        // ... For each codePoint in buffer: if codePoint is U+003A (:) and
        // passwordTokenSeen is false, then set passwordTokenSeen to true and continue.
        // Let encodedCodePoints be the result of running UTF-8 percent-encode codePoint
        // using the userinfo percent-encode set." An "@" before the last one encodes
        // to "%40" under the userinfo set, so the whole run can be encoded at once.
        std::string_view credentials = m_input.substr(p, last_at - p);
        std::size_t colon = credentials.find(':');
        append_percent_encoded(m_href, credentials.substr(0, colon), userinfo_set);
        m_url.m_username_end = size();
        if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
            m_href += ':';
            append_percent_encoded(m_href, credentials.substr(colon + 1), userinfo_set);
        }
        if (size() != m_url.m_username_start) {
            m_href += '@';
        } else {
            m_url.m_username_end = size();
        }
        host_begin = last_at + 1;
        // "If atSignSeen is true and buffer is the empty string, host-missing validation
        // error, return failure."
        if (host_begin == end) return false;
    } else {
        m_url.m_username_end = size();
    }
    if (size() == m_url.m_username_start) m_url.m_username_end = size();
    m_url.m_host_start = size();

    // host state: "If c is U+003A (:) and insideBrackets is false: ..."
    std::string_view authority = m_input.substr(host_begin, end - host_begin);
    std::size_t colon = std::string_view::npos;
    bool inside_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        char c = authority[i];
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
        if (c == ':' && !inside_brackets) {
            colon = i;
            break;
        }
    }
    std::string_view host_text = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        // "If buffer is the empty string, host-missing validation error, return failure."
        if (host_text.empty()) return false;
    } else if (m_url.m_special && host_text.empty()) {
        // "Otherwise, if url is special and buffer is the empty string, host-missing
        // validation error, return failure."
        return false;
    }
    if (host_text.empty()) {
        m_url.m_host_kind = HostKind::empty;
    } else if (!append_parsed_host(host_text, !m_url.m_special, m_href, m_url.m_host_kind)) {
        return false;
    }
    m_url.m_host_end = size();

    if (colon != std::string_view::npos) {
        // port state: "If c is an ASCII digit, append c to buffer. Otherwise, if c is the
        // EOF code point, U+002F (/), U+003F (?), or U+0023 (#), or url is special and c
        // is U+005C (\): if buffer is not the empty string: let port be the
        // mathematical integer value that is represented by buffer in radix-10 using
        // ASCII digits for digits with values 0 through 9; if port is greater than
        // 2^16 - 1, port-out-of-range validation error, return failure; set url's port
        // to null, if port is url's scheme's default port; otherwise to port.
        // Otherwise, port-invalid validation error, return failure."
        std::string_view digits = authority.substr(colon + 1);
        std::uint32_t port = 0;
        for (char c : digits) {
            if (!is_ascii_digit(c)) return false;
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535) return false;
        }
        if (!digits.empty()) {
            auto default_value = default_port(m_url.scheme());
            if (!default_value || *default_value != port) {
                m_href += ':';
                m_href += std::to_string(port);
                m_url.m_has_port = true;
                m_url.m_port = port;
            }
        }
    }
    return path_start_state(end);
}

bool UrlParser::path_start_state(std::size_t p) {
    m_url.m_pathname_start = size();
    char c = at(p);
    // "If url is special: ... set state to path state. If c is neither U+002F (/) nor
    // U+005C (\), then decrease pointer by 1."
    if (m_url.m_special) {
        if (!at_end(p) && (c == '/' || c == '\\')) ++p;
        return path_state(p);
    }
    if (at_end(p)) return true;
    // "Otherwise, if state override is not given and c is U+003F (?), set url's query
    // to the empty string and state to query state."
    if (c == '?') return query_state(p + 1);
    // "Otherwise, if state override is not given and c is U+0023 (#), set url's
    // fragment to the empty string and state to fragment state."
    if (c == '#') return fragment_state(p + 1);
    // "Otherwise, if c is not the EOF code point: set state to path state. If c is not
    // U+002F (/), then decrease pointer by 1."
    if (c == '/') ++p;
    return path_state(p);
}

bool UrlParser::path_is_single_normalized_drive_letter() const {
    std::string_view path(m_href.data() + m_url.m_pathname_start, size() - m_url.m_pathname_start);
    return path.size() == 3 && path[0] == '/' && is_ascii_alpha(path[1]) && path[2] == ':';
}

// "To shorten a url's path: if url's scheme is "file", path's size is 1, and path[0] is
// a normalized Windows drive letter, then return. Remove path's last item, if any."
void UrlParser::shorten_path() {
    if (m_is_file && path_is_single_normalized_drive_letter()) return;
    if (size() == m_url.m_pathname_start) return;
    std::size_t slash = m_href.rfind('/');
    if (slash == std::string::npos || slash < m_url.m_pathname_start) return;
    m_href.resize(slash);
}

// "A string starts with a Windows drive letter if all of the following are true: its
// length is greater than or equal to 2; its first two code points are a Windows drive
// letter; its length is 2 or its third code point is U+002F (/), U+005C (\), U+003F (?),
// or U+0023 (#)."
bool UrlParser::starts_with_windows_drive_letter(std::size_t p) const {
    if (p + 2 > m_input.size()) return false;
    if (!is_windows_drive_letter(m_input.substr(p, 2))) return false;
    if (p + 2 == m_input.size()) return true;
    char c = m_input[p + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool UrlParser::path_state(std::size_t p) {
    // Every path segment is written as "/" followed by its percent-encoded text; the
    // checks on "buffer" below look at the text written since that "/".
    const EncodeSet set = path_set;
    const bool special = m_url.m_special;
    std::size_t segment_start = size();
    m_href += '/';
    while (true) {
        // Scan a run of plain bytes at once.
        std::size_t run = p;
        while (p < m_input.size()) {
            char c = m_input[p];
            if (c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                in_set(static_cast<unsigned char>(c), set))
                break;
            ++p;
        }
        m_href.append(m_input.data() + run, p - run);
        char c = at(p);
        bool end = at_end(p);
        if (!end && c != '/' && c != '?' && c != '#' && !(special && c == '\\')) {
            // "UTF-8 percent-encode c using the path percent-encode set and append the
            // result to buffer."
            append_percent_encoded_byte(m_href, static_cast<unsigned char>(c));
            ++p;
            continue;
        }
        // "If one of: c is the EOF code point or U+002F (/); url is special and c is
        // U+005C (\); state override is not given and c is U+003F (?) or U+0023 (#):"
        std::string_view buffer(m_href.data() + segment_start + 1, size() - segment_start - 1);
        bool slash = !end && (c == '/' || (special && c == '\\'));
        if (is_double_dot(buffer)) {
            // "If buffer is a double-dot URL path segment, then: shorten url's path. If
            // neither c is U+002F (/), nor url is special and c is U+005C (\), append the
            // empty string to url's path."
            m_href.resize(segment_start);
            shorten_path();
            if (!slash) m_href += '/';
        } else if (is_single_dot(buffer)) {
            // "Otherwise, if buffer is a single-dot URL path segment and if neither c is
            // U+002F (/), nor url is special and c is U+005C (\), append the empty string
            // to url's path."
            m_href.resize(segment_start);
            if (!slash) m_href += '/';
        } else if (m_is_file && segment_start == m_url.m_pathname_start &&
                   is_windows_drive_letter(buffer)) {
            // "If url's scheme is "file", url's path is empty, and buffer is a Windows
            // drive letter, then replace the second code point in buffer with U+003A (:)."
            m_href[segment_start + 2] = ':';
        }
        if (!slash) break;
        ++p;
        segment_start = size();
        m_href += '/';
    }
    if (at_end(p)) return true;
    if (m_input[p] == '?') return query_state(p + 1);
    return fragment_state(p + 1);
}

bool UrlParser::opaque_path_state(std::size_t p) {
    m_url.m_opaque_path = true;
    set_no_credentials_at_host();
    m_url.m_pathname_start = size();
    std::size_t end = p;
    while (end < m_input.size() && m_input[end] != '?' && m_input[end] != '#') ++end;
    // "If c is U+0020 SPACE: if remaining starts with U+003F (?) or U+0023 (#), then
    // append "%20" to url's path; otherwise, append U+0020 SPACE to url's path.
    // Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using the C0
    // control percent-encode set and append the result to url's path."
    append_percent_encoded(m_href, m_input.substr(p, end - p), c0_control_set);
    if (end > p && m_input[end - 1] == ' ' && end < m_input.size()) {
        m_href.pop_back();
        m_href += "%20";
    }
    if (at_end(end)) return true;
    if (m_input[end] == '?') return query_state(end + 1);
    return fragment_state(end + 1);
}

bool UrlParser::query_state(std::size_t p) {
    // "Let queryPercentEncodeSet be the special-query percent-encode set if url is
    // special; otherwise the query percent-encode set."
    m_url.m_search_start = size();
    m_url.m_has_query = true;
    m_href += '?';
    std::size_t end = m_input.find('#', p);
    if (end == std::string_view::npos) end = m_input.size();
    append_percent_encoded(m_href, m_input.substr(p, end - p),
                           m_url.m_special ? special_query_set : query_set);
    if (end < m_input.size()) return fragment_state(end + 1);
    return true;
}

bool UrlParser::fragment_state(std::size_t p) {
    // "UTF-8 percent-encode c using the fragment percent-encode set and append the
    // result to url's fragment."
    m_url.m_hash_start = size();
    m_url.m_has_fragment = true;
    if (!m_url.m_has_query) m_url.m_search_start = size();
    m_href += '#';
    if (p < m_input.size()) append_percent_encoded(m_href, m_input.substr(p), fragment_set);
    return true;
}

bool UrlParser::file_state(std::size_t p) {
    // "Set url's scheme to "file". Set url's host to the empty string."
    m_url.m_special = true;
    m_is_file = true;
    char c = at(p);
    // "If c is U+002F (/) or U+005C (\), then: set state to file slash state."
    if (!at_end(p) && (c == '/' || c == '\\')) return file_slash_state(p + 1);
    // "Otherwise, if base is non-null and base's scheme is "file": set url's host to
    // base's host, url's path to a clone of base's path, and url's query to base's query."
    if (m_base && m_base->scheme() == "file") {
        copy_base_authority();
        copy_base_path();
        if (at_end(p)) {
            copy_base_query();
            return true;
        }
        if (c == '?') return query_state(p + 1);
        if (c == '#') {
            copy_base_query();
            return fragment_state(p + 1);
        }
        // "Otherwise, if c is not the EOF code point: set url's query to null. If the
        // code point substring from pointer to the end of input does not start with a
        // Windows drive letter, then shorten url's path. Otherwise: set url's path to
        // « ». Set state to path state and decrease pointer by 1."
        if (!starts_with_windows_drive_letter(p)) {
            shorten_path();
        } else {
            m_href.resize(m_url.m_pathname_start);
        }
        return path_state(p);
    }
    // "Otherwise, set state to path state, and decrease pointer by 1."
    m_href += "//";
    m_url.m_host_kind = HostKind::empty;
    m_url.m_username_start = m_url.m_username_end = m_url.m_host_start = m_url.m_host_end = size();
    m_url.m_pathname_start = size();
    return path_state(p);
}

bool UrlParser::file_slash_state(std::size_t p) {
    char c = at(p);
    // "If c is U+002F (/) or U+005C (\), then: set state to file host state."
    if (!at_end(p) && (c == '/' || c == '\\')) return file_host_state(p + 1);
    // "Otherwise: if base is non-null and base's scheme is "file", then: set url's host
    // to base's host. If the code point substring from pointer to the end of input does
    // not start with a Windows drive letter and base's path[0] is a normalized Windows
    // drive letter, then append base's path[0] to url's path. Set state to path state,
    // and decrease pointer by 1."
    if (m_base && m_base->scheme() == "file") {
        copy_base_authority();
        m_url.m_pathname_start = size();
        std::string_view base_path = m_base->pathname();
        if (!starts_with_windows_drive_letter(p) && base_path.size() >= 3 && base_path[0] == '/' &&
            is_ascii_alpha(base_path[1]) && base_path[2] == ':' &&
            (base_path.size() == 3 || base_path[3] == '/')) {
            m_href.append(base_path.substr(0, 3));
        }
        return path_state(p);
    }
    m_href += "//";
    m_url.m_host_kind = HostKind::empty;
    m_url.m_username_start = m_url.m_username_end = m_url.m_host_start = m_url.m_host_end = size();
    m_url.m_pathname_start = size();
    return path_state(p);
}

bool UrlParser::file_host_state(std::size_t p) {
    std::size_t end = p;
    while (end < m_input.size()) {
        char c = m_input[end];
        if (c == '/' || c == '\\' || c == '?' || c == '#') break;
        ++end;
    }
    std::string_view buffer = m_input.substr(p, end - p);
    m_href += "//";
    m_url.m_username_start = m_url.m_username_end = m_url.m_host_start = size();
    // "If state override is not given and buffer is a Windows drive letter,
    // file-invalid-Windows-drive-letter-host validation error, set state to path state.
    // This is a (platform-independent) Windows drive letter quirk. buffer is not reset
    // here and instead used in the path state."
    if (is_windows_drive_letter(buffer)) {
        m_url.m_host_kind = HostKind::empty;
        m_url.m_host_end = m_url.m_pathname_start = size();
        return path_state(p);
    }
    // "Otherwise, if buffer is the empty string, then: set url's host to the empty
    // string ... set state to path start state."
    if (buffer.empty()) {
        m_url.m_host_kind = HostKind::empty;
        m_url.m_host_end = size();
        return path_start_state(end);
    }
    // "Let host be the result of host parsing buffer with url is not special. If host is
    // failure, then return failure. If host is "localhost", then set host to the empty
    // string."
    if (!append_parsed_host(buffer, false, m_href, m_url.m_host_kind)) return false;
    if (std::string_view(m_href).substr(m_url.m_host_start) == "localhost") {
        m_href.resize(m_url.m_host_start);
        m_url.m_host_kind = HostKind::empty;
    }
    m_url.m_host_end = size();
    return path_start_state(end);
}

Url UrlParser::finish() {
    if (!m_url.m_has_fragment) m_url.m_hash_start = size();
    if (!m_url.m_has_query)
        m_url.m_search_start = m_url.m_has_fragment ? m_url.m_hash_start : size();
    // URL serializer: "If url's host is null, url does not have an opaque path, url's
    // path's size is greater than 1, and url's path[0] is the empty string, then append
    // U+002F (/) followed by U+002E (.) to output."
    if (!m_url.has_host() && !m_url.m_opaque_path &&
        m_url.m_search_start - m_url.m_pathname_start >= 2 &&
        m_href[m_url.m_pathname_start] == '/' && m_href[m_url.m_pathname_start + 1] == '/') {
        m_href.insert(m_url.m_pathname_start, "/.");
        m_url.m_pathname_start += 2;
        m_url.m_search_start += 2;
        m_url.m_hash_start += 2;
    }
    return std::move(m_url);
}

std::string_view Url::protocol() const {
    return std::string_view(m_href).substr(0, m_protocol_end);
}
std::string_view Url::scheme() const {
    return std::string_view(m_href).substr(0, m_protocol_end - 1);
}
std::string_view Url::username() const {
    return std::string_view(m_href).substr(m_username_start, m_username_end - m_username_start);
}
std::string_view Url::password() const {
    // Credentials are written as user [":" password] "@".
    if (m_username_end + 1 >= m_host_start) return {};
    return std::string_view(m_href).substr(m_username_end + 1,
                                           m_host_start - 1 - (m_username_end + 1));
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

// "The origin of a URL url is: switch on url's scheme: "blob": ... the origin of the
// URL that results from parsing url's path, if that is an http(s) URL; "ftp", "http",
// "https", "ws", "wss": the tuple origin (url's scheme, url's host, url's port, null);
// "file": unfortunate as it is, this is left as an exercise to the reader (an opaque
// origin here); otherwise: a new opaque origin."
Origin Url::origin() const {
    std::string_view s = scheme();
    if (s == "blob") {
        // "If url's blob URL entry is non-null, return its environment's origin." (no
        // blob URL store here). "Let pathURL be the result of parsing the result of
        // URL path serializing url. If pathURL is failure, return a new opaque origin. If
        // pathURL's scheme is "http", "https", or "file", then return pathURL's origin."
        auto path_url = Url::parse(pathname());
        if (path_url && (path_url->scheme() == "http" || path_url->scheme() == "https"))
            return path_url->origin();
        return Origin();
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp")
        return Origin(std::string(s), std::string(hostname()), port_number());
    return Origin();
}

// application/x-www-form-urlencoded parser: "Let sequences be the result of splitting
// input on 0x26 (&). For each byte sequence bytes in sequences: if bytes is the empty
// byte sequence, then continue. If bytes contains a 0x3D (=), then let name be the bytes
// from the start of bytes up to but excluding its first 0x3D (=), and let value be the
// bytes, if any, after the first 0x3D (=) up to the end of bytes. Otherwise, let name
// have the value of bytes and let value be the empty byte sequence. Replace any 0x2B (+)
// in name and value with 0x20 (SP). Let nameString and valueString be the result of
// running UTF-8 decode without BOM on the percent-decoding of name and value."
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
    std::vector<std::pair<std::string, std::string>> output;
    auto decode = [](std::string_view bytes) {
        std::string plus_replaced(bytes);
        for (char& c : plus_replaced) {
            if (c == '+') c = ' ';
        }
        return utf8_decode_without_bom(percent_decode(plus_replaced));
    };
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t amp = input.find('&', start);
        if (amp == std::string_view::npos) amp = input.size();
        std::string_view bytes = input.substr(start, amp - start);
        start = amp + 1;
        if (bytes.empty()) continue;
        std::size_t eq = bytes.find('=');
        std::string_view name = bytes.substr(0, eq);
        std::string_view value =
            eq == std::string_view::npos ? std::string_view() : bytes.substr(eq + 1);
        output.emplace_back(decode(name), decode(value));
    }
    return output;
}

// "percent-decode a byte sequence input: for each byte in input: if byte is not 0x25
// (%), append byte; otherwise, if byte is 0x25 (%) and the next two bytes after byte in
// input are not in the ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46 (F), and 0x61 (a)
// to 0x66 (f), all inclusive, append byte; otherwise: let bytePoint be the two bytes
// after byte in input, decoded, and then interpreted as hexadecimal number; append a
// byte whose value is bytePoint; skip the next two bytes in input."
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        if (c == '%' && i + 2 < input.size()) {
            int high = hex_value(input[i + 1]);
            int low = hex_value(input[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace pelorin::url
