#include "url/pattern/canonicalize.h"

#include "url/pattern/code_point.h"
#include "url/pattern/pattern_parser.h"
#include "url/percent_encode.h"
#include "url/url.h"

namespace pelorin::url::pattern {

using namespace detail;

namespace {

// The basic URL parser drops ASCII tab and newline before any state runs.
std::string strip_tab_and_newline(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

bool is_double_dot_segment(std::string_view s) {
    std::string lower(s);
    for (char& c : lower) c = ascii_lower(c);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

bool is_single_dot_segment(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// The path state with state override on a URL with an empty path: "?" and "#" are
// part of the path (and percent-encoded); dot segments are applied.
std::string canonical_path(std::string_view input, bool special) {
    std::string path;
    std::string buffer;
    std::size_t p = 0;
    while (true) {
        bool end = p >= input.size();
        char c = end ? '\0' : input[p];
        if (end || c == '/' || (special && c == '\\')) {
            bool slash = !end;
            // "If buffer is a double-dot URL path segment, then: shorten url's path. If
            // neither c is U+002F (/), nor url is special and c is U+005C (\), append the
            // empty string to url's path."
            if (is_double_dot_segment(buffer)) {
                std::size_t last = path.rfind('/');
                if (last != std::string::npos) path.resize(last);
                if (!slash) path += '/';
            } else if (is_single_dot_segment(buffer)) {
                if (!slash) path += '/';
            } else {
                path += '/';
                path += buffer;
            }
            buffer.clear();
            if (end) break;
        } else if (in_set(static_cast<unsigned char>(c), path_set)) {
            append_percent_encoded_byte(buffer, static_cast<unsigned char>(c));
        } else {
            buffer += c;
        }
        ++p;
    }
    return path;
}

// "process a base URL string": pattern text escapes what the base URL gives.
std::string process_base_url_string(std::string_view input, InitType type) {
    if (type != InitType::pattern) return std::string(input);
    return escape_pattern_string(input);
}

// "is an absolute pathname"
bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::url) return false;
    if (input.size() < 2) return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// The hostname and pathname callbacks for a URL input depend on its protocol: none (or
// the empty one) counts as special.
bool has_special_scheme(const UrlPatternInit& init) {
    return !init.protocol || init.protocol->empty() || is_special_scheme(*init.protocol);
}

}  // namespace

// "Let dummyURL be a new URL record. Let parseResult be the result of running the basic
// URL parser given value followed by "://dummy.invalid/"." A failure is a TypeError.
Result<std::string> canonicalize_protocol(std::string_view value) {
    if (value.empty()) return std::string();
    auto url = Url::parse(std::string(value) + "://dummy.invalid/");
    if (!url) return type_error("invalid protocol");
    return std::string(url->scheme());
}

// "Set the username given dummyURL and value" (and the same for the password): the
// setters percent-encode with the userinfo percent-encode set.
Result<std::string> canonicalize_userinfo(std::string_view value) {
    std::string out;
    append_percent_encoded(out, strip_tab_and_newline(value), userinfo_set);
    return out;
}

// The hostname state with state override: the host ends at "/", "?", "#" (and "\" for
// special URLs); a ":" outside brackets is a failure.
Result<std::string> canonicalize_hostname(std::string_view raw, bool special) {
    if (raw.empty()) return std::string();
    std::string value = strip_tab_and_newline(raw);
    std::size_t end = 0;
    bool inside_brackets = false;
    for (; end < value.size(); ++end) {
        char c = value[end];
        if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
        if (c == ':' && !inside_brackets) return type_error("invalid hostname");
    }
    std::string_view buffer = std::string_view(value).substr(0, end);
    if (buffer.empty()) {
        if (special) return type_error("invalid hostname");
        return std::string();
    }
    auto host = parse_host(buffer, !special);
    if (!host) return type_error("invalid hostname");
    return std::move(host->first);
}

// "For each code point in value: if code point is not an ASCII hex digit, "[", "]" or
// ":", throw a TypeError. Append the ASCII lowercase of code point to result."
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    for (char c : value) {
        if (hex_value(c) < 0 && c != '[' && c != ']' && c != ':')
            return type_error("invalid IPv6 hostname");
        result += ascii_lower(c);
    }
    return result;
}

// The port state with state override reads the leading ASCII digits; a value without
// any is a failure, as is a port above 65535.
Result<std::string> canonicalize_port(std::string_view raw,
                                      std::optional<std::string_view> protocol) {
    if (raw.empty()) return std::string();
    std::string value = strip_tab_and_newline(raw);
    std::size_t digits = 0;
    std::uint32_t port = 0;
    while (digits < value.size() && is_ascii_digit(value[digits])) {
        port = port * 10 + static_cast<std::uint32_t>(value[digits] - '0');
        if (port > 65535) return type_error("invalid port");
        ++digits;
    }
    if (digits == 0) {
        if (value.empty()) return std::string();
        return type_error("invalid port");
    }
    // "If protocolValue is given, set dummyURL's scheme to protocolValue": the port
    // state then drops the scheme's default port.
    if (protocol) {
        auto default_value = default_port(*protocol);
        if (default_value && *default_value == port) return std::string();
    }
    return std::to_string(port);
}

// "Let leading slash be true if the first code point in value is U+002F (/) and
// otherwise false. Let modified value be "/-" if leading slash is false and otherwise
// the empty string. Append value to the end of modified value." It runs from the path
// start state, and the "/-" goes again afterwards.
Result<std::string> canonicalize_pathname(std::string_view raw) {
    if (raw.empty()) return std::string();
    std::string value = strip_tab_and_newline(raw);
    bool leading_slash = !value.empty() && value[0] == '/';
    std::string modified = leading_slash ? value : "/-" + value;
    // The path start state consumes a leading "/" before the path state.
    std::string_view rest(modified);
    if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    std::string result = canonical_path(rest, false);
    // "If leading slash is false, then set result to the code point substring from 2 to
    // the end of the string within result." A ".." can leave fewer than two code points.
    if (!leading_slash) result = result.size() > 2 ? result.substr(2) : std::string();
    return result;
}

// The opaque path state with state override.
Result<std::string> canonicalize_opaque_pathname(std::string_view raw) {
    std::string out;
    append_percent_encoded(out, strip_tab_and_newline(raw), c0_control_set);
    return out;
}

// The query state with state override on a non-special URL.
Result<std::string> canonicalize_search(std::string_view raw) {
    std::string out;
    append_percent_encoded(out, strip_tab_and_newline(raw), query_set);
    return out;
}

// The fragment state with state override.
Result<std::string> canonicalize_hash(std::string_view raw) {
    std::string out;
    append_percent_encoded(out, strip_tab_and_newline(raw), fragment_set);
    return out;
}

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
    UrlPatternInit result;
    // With type "url" the defaults are the empty string rather than null.
    if (type == InitType::url) {
        result.protocol = result.username = result.password = result.hostname = result.port =
            result.pathname = result.search = result.hash = std::string();
    }
    // "If init["baseURL"] exists": each member the init leaves out comes from the base
    // URL, as long as no member before it in URL order is given.
    std::optional<Url> base_url;
    if (init.base_url) {
        base_url = Url::parse(*init.base_url);
        if (!base_url) return type_error("invalid base URL");
        const Url& b = *base_url;
        if (!init.protocol) result.protocol = process_base_url_string(b.scheme(), type);
        // A pattern never inherits the base URL's credentials.
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
            !init.username)
            result.username = process_base_url_string(b.username(), type);
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
            !init.username && !init.password)
            result.password = process_base_url_string(b.password(), type);
        if (!init.protocol && !init.hostname)
            result.hostname = process_base_url_string(b.hostname(), type);
        if (!init.protocol && !init.hostname && !init.port) result.port = std::string(b.port());
        if (!init.protocol && !init.hostname && !init.port && !init.pathname)
            result.pathname = process_base_url_string(b.pathname(), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
            result.search = process_base_url_string(b.query().value_or(""), type);
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
            !init.hash)
            result.hash = process_base_url_string(b.fragment().value_or(""), type);
    }
    if (init.protocol) {
        // "process protocol for init": "Let strippedValue be the given value with a single
        // trailing U+003A (:) removed, if any."
        std::string_view stripped(*init.protocol);
        if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
        if (type == InitType::pattern)
            result.protocol = std::string(stripped);
        else
            result.protocol = PELORIN_TRY(canonicalize_protocol(stripped));
    }
    if (init.username) {
        if (type == InitType::pattern)
            result.username = init.username;
        else
            result.username = PELORIN_TRY(canonicalize_userinfo(*init.username));
    }
    if (init.password) {
        if (type == InitType::pattern)
            result.password = init.password;
        else
            result.password = PELORIN_TRY(canonicalize_userinfo(*init.password));
    }
    if (init.hostname) {
        if (type == InitType::pattern) {
            result.hostname = init.hostname;
        } else {
            result.hostname =
                PELORIN_TRY(canonicalize_hostname(*init.hostname, has_special_scheme(result)));
        }
    }
    if (init.port) {
        if (type == InitType::pattern) {
            result.port = init.port;
        } else {
            std::optional<std::string_view> protocol;
            if (result.protocol) protocol = *result.protocol;
            result.port = PELORIN_TRY(canonicalize_port(*init.port, protocol));
        }
    }
    if (init.pathname) {
        // "If baseURL is not null and baseURL does not have an opaque path, and the result
        // of running is an absolute pathname given result["pathname"] and type is false":
        // the pathname is relative to the base URL's path up to its last "/".
        std::string pathname = *init.pathname;
        if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            std::string base_path = process_base_url_string(base_url->pathname(), type);
            std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        if (type == InitType::pattern) {
            result.pathname = std::move(pathname);
        } else {
            // "process pathname for init": an opaque pathname unless the protocol is
            // empty or special.
            if (has_special_scheme(result))
                result.pathname = PELORIN_TRY(canonicalize_pathname(pathname));
            else
                result.pathname = PELORIN_TRY(canonicalize_opaque_pathname(pathname));
        }
    }
    if (init.search) {
        // "process search for init": "Let strippedValue be the given value with a single
        // leading U+003F (?) removed, if any."
        std::string_view stripped(*init.search);
        if (!stripped.empty() && stripped[0] == '?') stripped.remove_prefix(1);
        if (type == InitType::pattern)
            result.search = std::string(stripped);
        else
            result.search = PELORIN_TRY(canonicalize_search(stripped));
    }
    if (init.hash) {
        // "process hash for init": a single leading U+0023 (#) goes.
        std::string_view stripped(*init.hash);
        if (!stripped.empty() && stripped[0] == '#') stripped.remove_prefix(1);
        if (type == InitType::pattern)
            result.hash = std::string(stripped);
        else
            result.hash = PELORIN_TRY(canonicalize_hash(stripped));
    }
    return result;
}

}  // namespace pelorin::url::pattern
