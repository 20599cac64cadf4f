/*
 * Turns the path, headers and body of a custom-scheme request into a BridgeRequest, stopping at
 * the first problem with an error text. read_scheme_request_head handles the path and headers: the
 * percent-decoded path becomes the command key. It then reads the content type, invoke key,
 * Origin, callback id and error id in that order, and last copies the headers under lower-case
 * names. read_scheme_request_body fills the body according to the body type the head recorded, and
 * read_scheme_request simply runs both steps. Header names are matched without regard to ASCII
 * case throughout.
 */
#include "protocol/request_reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "protocol/json_text.h"
#include "protocol/wire_text.h"

namespace pelorin::bridge {
namespace {

// Only ASCII A to Z are folded; every other byte, UTF-8 included, must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// RFC 9110 token characters.
bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Counts the leading token characters; 0 means the text does not start with a token.
std::size_t token_length(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_token_char(text[i])) {
        ++i;
    }
    return i;
}

// Only space and tab count as optional whitespace here.
void skip_blanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
}

// media-type = type "/" subtype *( OWS ";" OWS parameter ), parameter = token "="
// ( token / quoted-string ) (RFC 9110, 8.3.1). Type and subtype are case-insensitive.
std::optional<std::string> normalise_media_type(std::string_view text) {
    // Example: "Text/HTML ; charset=utf-8" gives "text/html; charset=utf-8". Type and subtype are
    // lower-cased, and each parameter is rewritten as "; name=value" with the blanks around the
    // semicolon dropped. Parameter names and values keep their case.
    std::size_t type = token_length(text);
    // The type must be followed directly by "/", so "text" alone or "text /html" fails.
    if (type == 0 || type >= text.size() || text[type] != '/') {
        return std::nullopt;
    }
    std::string_view rest = text.substr(type + 1);
    std::size_t subtype = token_length(rest);
    if (subtype == 0) {
        return std::nullopt;
    }
    std::string normalised = ascii_lowercase(text.substr(0, type + 1 + subtype));
    rest.remove_prefix(subtype);
    while (true) {
        skip_blanks(rest);
        if (rest.empty()) {
            return normalised;
        }
        if (rest.front() != ';') {
            return std::nullopt;
        }
        rest.remove_prefix(1);
        skip_blanks(rest);
        std::size_t name = token_length(rest);
        // A blank before "=", or a missing "=", makes the whole media type unreadable.
        if (name == 0 || name >= rest.size() || rest[name] != '=') {
            return std::nullopt;
        }
        std::string_view parameter = rest.substr(0, name + 1);
        rest.remove_prefix(name + 1);
        std::size_t value = 0;
        // A quoted value is kept with its quotes and escapes as received. A backslash skips the
        // next character, so \" does not close the value.
        if (!rest.empty() && rest.front() == '"') {
            value = 1;
            bool closed = false;
            while (value < rest.size()) {
                char c = rest[value++];
                if (c == '\\' && value < rest.size()) {
                    ++value;
                } else if (c == '"') {
                    closed = true;
                    break;
                }
            }
            // An unterminated quoted value, such as charset="utf-8, fails.
            if (!closed) {
                return std::nullopt;
            }
        } else {
            value = token_length(rest);
            if (value == 0) {
                return std::nullopt;
            }
        }
        normalised.append("; ").append(parameter).append(rest.substr(0, value));
        rest.remove_prefix(value);
    }
}

// The three error texts for one header; not_number is read only by required_id.
struct HeaderTexts {
    std::string_view missing;
    std::string_view not_text;
    std::string_view not_number;
};

Result<std::string_view> required_text(const HeaderList& headers, std::string_view name,
                                       const HeaderTexts& texts) {
    const std::string* value = find_header(headers, name);
    if (value == nullptr) {
        return fail(std::string(texts.missing));
    }
    // A value with control or non-ASCII bytes fails with its own message rather than being treated
    // as missing.
    if (!is_visible_ascii(*value)) {
        return fail(std::string(texts.not_text));
    }
    return std::string_view(*value);
}

Result<std::uint32_t> required_id(const HeaderList& headers, std::string_view name,
                                  const HeaderTexts& texts) {
    auto text = required_text(headers, name, texts);
    if (!text) {
        return std::unexpected(text.error());
    }
    // "42" and "+42" both give 42, while "-1" and "4294967296" fail with the not_number text.
    auto id = parse_u32_decimal(*text);
    if (!id) {
        return fail(std::string(texts.not_number));
    }
    return *id;
}

}  // namespace

// Returns the first header whose name matches, so among duplicated headers only the first counts.
// The pointer refers into headers and lasts only as long as that list is unchanged.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<ContentType> read_content_type(const HeaderList& headers) {
    const std::string* value = find_header(headers, "Content-Type");
    // A header that is present but not visible ASCII is treated like a missing one here, unlike in
    // required_text, where it fails.
    if (value == nullptr || !is_visible_ascii(*value)) {
        return ContentType{BodyType::octet_stream, "application/octet-stream"};
    }
    auto media_type = normalise_media_type(*value);
    if (!media_type) {
        return std::nullopt;
    }
    // Only the bare types select a body reader; a parameter makes it another type.
    if (*media_type == "application/octet-stream") {
        return ContentType{BodyType::octet_stream, *media_type};
    }
    if (*media_type == "application/json") {
        return ContentType{BodyType::json, *media_type};
    }
    return ContentType{BodyType::other, *media_type};
}

Result<SchemeRequestHead> read_scheme_request_head(std::string_view path,
                                                   const HeaderList& headers) {
    SchemeRequestHead head;
    BridgeRequest& request = head.request;
    // Only one leading slash is removed, so "/a/b" gives the command key "a/b".
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    // Percent-decoding comes before the UTF-8 reading, so %C3%A9 becomes é, and invalid sequences
    // become replacement characters.
    request.command_key = decode_utf8_lossy(url::percent_decode(path));

    // An unreadable Content-Type ends the read here, before any other header is checked.
    auto content_type = read_content_type(headers);
    if (!content_type) {
        return fail("unknown content type");
    }

    auto key = required_text(
        headers, invoke_key_header,
        {"missing Shell-Invoke-Key header", "Shell invoke key header value must be a string", ""});
    if (!key) {
        return std::unexpected(key.error());
    }
    request.invoke_key = std::string(*key);

    auto origin = required_text(
        headers, "Origin", {"missing Origin header", "Origin header value must be a string", ""});
    if (!origin) {
        return std::unexpected(origin.error());
    }
    // Origin must parse as a URL, and the parsed value is stored as the request's page.
    request.page = url::Url::parse(*origin);
    if (!request.page) {
        return fail("Origin header is not a valid URL");
    }

    auto callback = required_id(
        headers, callback_header,
        {"missing Shell-Callback header", "Shell callback header value must be a string",
         "Shell callback header value must be a numeric string"});
    if (!callback) {
        return std::unexpected(callback.error());
    }
    request.callback = *callback;

    auto error =
        required_id(headers, error_header,
                    {"missing Shell-Error header", "Shell error header value must be a string",
                     "Shell error header value must be a numeric string"});
    if (!error) {
        return std::unexpected(error.error());
    }
    request.error = *error;

    // The type alone decides that no reader exists for the body.
    if (content_type->type == BodyType::other) {
        return failf("content type {} is not implemented", content_type->text);
    }
    head.body_type = content_type->type;

    // Commands read headers by lower-case name; values that are not text are left out.
    for (const auto& [name, value] : headers) {
        if (is_visible_ascii(value)) {
            // try_emplace keeps the first value when two names differ only in case, which matches
            // find_header.
            request.headers.try_emplace(ascii_lowercase(name), value);
        }
    }
    return head;
}

Result<BridgeRequest> read_scheme_request_body(SchemeRequestHead head,
                                               std::vector<std::uint8_t> body) {
    BridgeRequest& request = head.request;
    // An octet-stream body is kept as raw bytes; only a JSON body is parsed.
    if (head.body_type == BodyType::octet_stream) {
        request.raw_body = std::move(body);
    } else if (body.empty()) {
        // An empty JSON body counts as an empty object rather than a parse error, and text_size is
        // not set for it.
        request.body = nlohmann::json::object();
    } else {
        auto value =
            parse_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        if (!value) {
            return std::unexpected(value.error());
        }
        request.body = std::move(*value);
        // text_size is the byte count of the JSON text, recorded only when a body was actually
        // parsed.
        request.text_size = body.size();
    }
    // request is a reference into head, so it is moved out explicitly.
    return std::move(request);
}

Result<BridgeRequest> read_scheme_request(const SchemeRequestParts& parts) {
    auto head = read_scheme_request_head(parts.path, parts.headers);
    if (!head) {
        return std::unexpected(head.error());
    }
    return read_scheme_request_body(
        std::move(*head), std::vector<std::uint8_t>(parts.body.begin(), parts.body.end()));
}

std::string request_body_too_large() {
    return fmt::format("request body is larger than the limit of {} bytes", call_size_limit);
}

}  // namespace pelorin::bridge
