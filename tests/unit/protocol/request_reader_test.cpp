/*
 * Tests read_scheme_request, which builds a BridgeRequest from a custom-scheme request's path,
 * header list and body bytes. It also tests the two-step form: read_scheme_request_head, then
 * read_scheme_request_body. good_headers gives a list that passes every check, and with swaps or
 * removes one header, so each case changes a single thing. The cases cover header messages and
 * their order, id parsing, case-blind header names, body handling by content type, JSON errors,
 * the nesting and memory limits, percent-decoding of the path into the command key, and dropping
 * headers that are not text.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json_text.h"
#include "protocol/request_reader.h"

namespace pelorin::bridge {
namespace {

constexpr std::string_view key = "0123456789abcdefghij";

HeaderList good_headers() {
    return {{"Content-Type", "application/json"},
            {"Shell-Invoke-Key", std::string(key)},
            {"Origin", "https://app.pelorin.nl"},
            {"Shell-Callback", "12"},
            {"Shell-Error", "13"}};
}

// Views the text's characters as bytes without copying. The text must stay alive while the span is
// used, which holds within a single read call.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// By default the body is an empty JSON object, and the path is percent-encoded so that it decodes
// to the command key "plugin:app|name".
Result<BridgeRequest> read(const HeaderList& headers, std::string_view body = "{}",
                           std::string_view path = "/plugin%3Aapp%7Cname") {
    return read_scheme_request(SchemeRequestParts{path, headers, bytes(body)});
}

// Removes every header whose name matches exactly, with case counting, then appends the new value
// at the end if one is given; nullopt leaves the header absent. The list is taken by value, so the
// caller's list is untouched.
HeaderList with(HeaderList headers, std::string_view name, std::optional<std::string> value) {
    std::erase_if(headers, [&](const auto& h) { return h.first == name; });
    if (value) {
        headers.emplace_back(std::string(name), *value);
    }
    return headers;
}

TEST(ReadSchemeRequest, ReadsAWellFormedCall) {
    auto request = read(good_headers(), R"({"a": [1, 2]})");
    ASSERT_TRUE(request.has_value()) << request.error().message;
    EXPECT_EQ(request->command_key, "plugin:app|name");
    EXPECT_EQ(request->callback, 12u);
    EXPECT_EQ(request->error, 13u);
    EXPECT_EQ(request->invoke_key, key);
    ASSERT_TRUE(request->page.has_value());
    // The origin has no path, yet its href gains a trailing "/".
    EXPECT_EQ(request->page->href(), "https://app.pelorin.nl/");
    EXPECT_EQ(request->body, nlohmann::json::parse(R"({"a": [1, 2]})"));
    EXPECT_FALSE(request->raw_body.has_value());
    EXPECT_EQ(request->headers.at("shell-callback"), "12") << "header names are kept in lower case";
}

// Each row breaks one header; the reply text is the first failure in reading order.
TEST(ReadSchemeRequest, ReportsTheFirstUnreadableHeader) {
    struct Row {
        std::string_view header;
        std::optional<std::string> value;
        std::string_view error;
    };
    // Header values with non-ASCII or control bytes fail with the "must be a string" messages
    // before any parsing. Empty, a lone "+", "12a" and 4294967296 (one past the u32 maximum) all
    // fail as non-numeric. The content type is reported in lower case, as "Text/Plain" shows.
    // Parameters are not stripped, so "application/json; charset=utf-8" is not implemented. Origin
    // "null" and a relative path are not valid URLs.
    const std::array rows{
        Row{"Shell-Invoke-Key", std::nullopt, "missing Shell-Invoke-Key header"},
        Row{"Shell-Invoke-Key", "k\xc3\xa9y", "Shell invoke key header value must be a string"},
        Row{"Origin", std::nullopt, "missing Origin header"},
        Row{"Origin", "https://caf\xc3\xa9", "Origin header value must be a string"},
        Row{"Origin", "null", "Origin header is not a valid URL"},
        Row{"Origin", "/relative", "Origin header is not a valid URL"},
        Row{"Shell-Callback", std::nullopt, "missing Shell-Callback header"},
        Row{"Shell-Callback", "1\x01", "Shell callback header value must be a string"},
        Row{"Shell-Callback", "12a", "Shell callback header value must be a numeric string"},
        Row{"Shell-Callback", "", "Shell callback header value must be a numeric string"},
        Row{"Shell-Callback", "+", "Shell callback header value must be a numeric string"},
        Row{"Shell-Callback", "4294967296", "Shell callback header value must be a numeric string"},
        Row{"Shell-Error", std::nullopt, "missing Shell-Error header"},
        Row{"Shell-Error", "\x7f", "Shell error header value must be a string"},
        Row{"Shell-Error", "-1", "Shell error header value must be a numeric string"},
        Row{"Content-Type", "no media type", "unknown content type"},
        Row{"Content-Type", "text/plain", "content type text/plain is not implemented"},
        Row{"Content-Type", "Text/Plain", "content type text/plain is not implemented"},
        Row{"Content-Type", "application/json; charset=utf-8",
            "content type application/json; charset=utf-8 is not implemented"},
    };
    for (const Row& row : rows) {
        // value_or labels a removed header as "(absent)" in the trace.
        SCOPED_TRACE(std::string(row.header) + ": " + row.value.value_or("(absent)"));
        auto request = read(with(good_headers(), row.header, row.value));
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(request.error().message, row.error);
    }
}

// Each case spoils two headers and expects the earlier one's message. The order this shows is
// content type, then key, then origin, then the ids.
TEST(ReadSchemeRequest, ChecksTheKeyBeforeTheOriginAndTheIdsAfter) {
    auto headers =
        with(with(good_headers(), "Shell-Invoke-Key", std::nullopt), "Origin", std::nullopt);
    EXPECT_EQ(read(headers).error().message, "missing Shell-Invoke-Key header");
    headers = with(with(good_headers(), "Origin", std::nullopt), "Shell-Callback", std::nullopt);
    EXPECT_EQ(read(headers).error().message, "missing Origin header");
    headers = with(with(good_headers(), "Content-Type", "x"), "Shell-Invoke-Key", std::nullopt);
    EXPECT_EQ(read(headers).error().message, "unknown content type");
}

// A leading plus is accepted here, although a "+" with no digits is refused above.
TEST(ReadSchemeRequest, AcceptsAPlusSignedId) {
    auto request = read(with(good_headers(), "Shell-Callback", "+12"));
    ASSERT_TRUE(request.has_value()) << request.error().message;
    EXPECT_EQ(request->callback, 12u);
}

// All five names use a case different from good_headers, and all five must still be found.
TEST(ReadSchemeRequest, MatchesHeaderNamesWithoutRegardToCase) {
    HeaderList headers{{"content-type", "application/json"},
                       {"shell-invoke-key", std::string(key)},
                       {"ORIGIN", "https://app.pelorin.nl"},
                       {"shell-callback", "1"},
                       {"SHELL-ERROR", "2"}};
    auto request = read(headers);
    ASSERT_TRUE(request.has_value()) << request.error().message;
    EXPECT_EQ(request->error, 2u);
}

TEST(ReadSchemeRequest, ReadsTheBodyByItsContentType) {
    struct Row {
        std::optional<std::string> content_type;
        std::string_view body;
        bool raw;
        std::string_view json_or_error;
    };
    // An empty JSON body reads as {}, and white space around null is allowed. With octet-stream,
    // with no content type, or with a content type that is not plain text, the body is kept raw
    // and byte for byte. The JSON type is matched without regard to case.
    const std::array rows{
        Row{"application/json", "", false, "{}"},
        Row{"application/json", "[1,2,3]", false, "[1,2,3]"},
        Row{"application/json", " null ", false, "null"},
        Row{"application/octet-stream", "\x01\x02", true, ""},
        Row{std::nullopt, "raw", true, ""},
        Row{"caf\xc3\xa9/x", "raw", true, ""},
        Row{"APPLICATION/JSON", "{\"a\":1}", false, "{\"a\":1}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content_type.value_or("(absent)"));
        auto request = read(with(good_headers(), "Content-Type", row.content_type), row.body);
        ASSERT_TRUE(request.has_value()) << request.error().message;
        if (row.raw) {
            ASSERT_TRUE(request->raw_body.has_value());
            // The raw bytes are copied into a string so they can be compared with the body text
            // exactly.
            EXPECT_EQ(std::string(request->raw_body->begin(), request->raw_body->end()), row.body);
        } else {
            EXPECT_FALSE(request->raw_body.has_value());
            EXPECT_EQ(request->body, nlohmann::json::parse(row.json_or_error));
        }
    }
}

TEST(ReadSchemeRequest, RefusesBodiesThatAreNotJsonWithTheReadersMessage) {
    // The bodies are an unclosed object, text after a value, a byte that is not valid UTF-8 in a
    // string, and a trailing comma. Only the substring "parse error" is required.
    for (std::string_view body : {"{", "{\"a\":1} x", "\"caf\xe9\"", "[1,]"}) {
        SCOPED_TRACE(body);
        auto request = read(good_headers(), body);
        ASSERT_FALSE(request.has_value());
        EXPECT_NE(request.error().message.find("parse error"), std::string::npos)
            << request.error().message;
    }
}

TEST(ReadSchemeRequest, RefusesNestingThatWouldExhaustTheStack) {
    // The 200,000 brackets are never closed, yet the reply is the depth error rather than a parse
    // error.
    std::string deep(200'000, '[');
    auto request = read(good_headers(), deep);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().message, "recursion limit exceeded");

    // 128 nested arrays are accepted and 129 are refused.
    std::string allowed = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(read(good_headers(), allowed).has_value());
    std::string one_more = std::string(129, '[') + std::string(129, ']');
    EXPECT_FALSE(read(good_headers(), one_more).has_value());
    // Brackets inside strings do not count.
    std::string quoted = "[\"" + std::string(1000, '[') + "\"]";
    EXPECT_TRUE(read(good_headers(), quoted).has_value());
}

TEST(ReadSchemeRequest, DecodesTheCommandKeyFromThePath) {
    struct Row {
        std::string_view path;
        std::string_view key;
    };
    // Both %-escapes and a literal ':' and '|' give the same key. Multi-byte escapes decode to
    // their bytes. %FF becomes the byte sequence shown rather than an error. A trailing lone "%"
    // stays literal. "/" and the empty path both give an empty key.
    constexpr std::array rows{
        Row{"/plugin%3Aapp%7Cname", "plugin:app|name"},
        Row{"/plugin:event|listen", "plugin:event|listen"},
        Row{"/plugin%3A__SHELL_CHANNEL__%7Cfetch", "plugin:__SHELL_CHANNEL__|fetch"},
        Row{"/caf%C3%A9", "caf\xc3\xa9"},
        Row{"/bad%FFkey", "bad\xef\xbf\xbdkey"},
        Row{"/100%", "100%"},
        Row{"/", ""},
        Row{"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        auto request = read(good_headers(), "{}", row.path);
        ASSERT_TRUE(request.has_value()) << request.error().message;
        EXPECT_EQ(request->command_key, row.key);
    }
}

TEST(ReadSchemeRequest, LeavesHeadersThatAreNotTextOutOfTheCall) {
    auto headers = good_headers();
    // The control byte makes this value non-text, so the header is dropped while the request still
    // succeeds. The plain extra header is kept under its lower-case name.
    headers.emplace_back("X-Binary", "a\x01");
    headers.emplace_back("Shell-Channel-Id", "7");
    auto request = read(headers);
    ASSERT_TRUE(request.has_value());
    EXPECT_FALSE(request->headers.contains("x-binary"));
    EXPECT_EQ(request->headers.at("shell-channel-id"), "7");
}

// The head holds everything the headers decide, so that the shell can judge the key
// before it touches the body; the two steps read what the one-step reader reads.
TEST(ReadSchemeRequestHead, DecidesEverythingButTheBodyFromTheHeaders) {
    // The head alone already refuses text/plain, with the same message as the one-step reader.
    auto head = read_scheme_request_head("/plugin%3Aapp%7Cname",
                                         with(good_headers(), "Content-Type", "text/plain"));
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error().message, "content type text/plain is not implemented");

    head = read_scheme_request_head("/plugin%3Aapp%7Cname", good_headers());
    ASSERT_TRUE(head.has_value()) << head.error().message;
    EXPECT_EQ(head->request.invoke_key, key);
    EXPECT_EQ(head->body_type, BodyType::json);
    // The body goes in as a brace list of bytes; the result must carry the same headers as the
    // one-step read.
    auto request = read_scheme_request_body(*head, {'[', '1', ']'});
    ASSERT_TRUE(request.has_value()) << request.error().message;
    EXPECT_EQ(request->body, nlohmann::json::array({1}));
    EXPECT_EQ(request->headers, read(good_headers())->headers);
}

// A JSON body's value may take many times the memory of its text ("{}," is an 80-byte
// map and its slot): the largest call the page API makes in real use, an RGBA image of
// 1024 x 1024 pixels as an array of numbers, is read; text of the same length whose value
// would take several times as much is refused before it is parsed.
TEST(ReadSchemeRequest, RefusesABodyWhoseValueWouldTakeTooMuchMemory) {
    // Builds 1024 * 1024 * 4 numbers, each "255". The checks pass, and the estimate stays below
    // half of json_memory_budget plus 1024.
    std::string image = R"({"rgba":[)";
    for (int i = 0; i < 1024 * 1024 * 4; ++i) {
        image += i == 0 ? "255" : ",255";
    }
    image += R"(],"width":1024,"height":1024})";
    EXPECT_TRUE(check_json_limits(image).has_value());
    EXPECT_LT(estimated_json_memory(image), json_memory_budget / 2 + 1024);

    // Repeats "{}" until the text is at least as long as the image, so the two bodies are compared
    // at nearly the same size.
    std::string maps = "[";
    while (maps.size() < image.size()) {
        maps += "{},";
    }
    maps += "{}]";
    auto request = read(good_headers(), maps);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().message,
              "JSON value too large: it would take more than 134217728 bytes of memory");
}

}  // namespace
}  // namespace pelorin::bridge
