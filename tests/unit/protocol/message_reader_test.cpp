/*
 * Tests read_handler_message, which turns the JSON text of a page message into its fields or
 * refuses it with an error whose opening words the tests compare. It also tests two lighter scans,
 * scan_invoke_key and scan_message_lead, which pick the invoke key and callback ids out of the raw
 * text without building the value. The reader is checked for the members it accepts, absent or
 * null options, each kind of refusal, surrounding white space, duplicates, and a nesting limit
 * that matches parse_json from json_text.h. The scans must report a key only where the full reader
 * would find that same key or refuse the message.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/json_text.h"
#include "protocol/message_reader.h"

namespace pelorin::bridge {
namespace {

// The callback 4294967295 is the largest u32, so this checks the top of its range. The member
// "unknown" is passed over rather than refused. The header sent as "Shell-Channel-Id" is looked up
// as "shell-channel-id", so header names come out in lower case.
TEST(ReadHandlerMessage, ReadsEveryMember) {
    auto message = read_handler_message(R"(
        {"cmd": "plugin:app|name", "callback": 4294967295, "error": 0, "payload": {"x": [1]},
         "options": {"headers": {"Shell-Channel-Id": "3"}, "customProtocolIpcBlocked": true},
         "__SHELL_INVOKE_KEY__": "key", "unknown": 1}
    )");
    // gtest evaluates the streamed text only when the assertion fails, so error() is never called
    // on a message that holds a value.
    ASSERT_TRUE(message.has_value()) << message.error().message;
    EXPECT_EQ(message->cmd, "plugin:app|name");
    EXPECT_EQ(message->callback, 4294967295u);
    EXPECT_EQ(message->error, 0u);
    // The payload is compared as a parsed nlohmann::json value, so spacing in the text does not
    // matter.
    EXPECT_EQ(message->payload, nlohmann::json::parse(R"({"x": [1]})"));
    EXPECT_EQ(message->headers.at("shell-channel-id"), "3");
    EXPECT_TRUE(message->custom_protocol_ipc_blocked);
    EXPECT_EQ(message->invoke_key, "key");
}

TEST(ReadHandlerMessage, OptionsMayBeAbsentOrNull) {
    // The three spellings are no options member, null, and an empty object. The empty string adds
    // nothing before the closing brace. Each spelling must give the defaults: not blocked and no
    // headers.
    for (std::string_view options : {"", R"(, "options": null)", R"(, "options": {})"}) {
        SCOPED_TRACE(options);
        std::string text = R"({"cmd": "c", "callback": 1, "error": 2, "payload": null,
                               "__SHELL_INVOKE_KEY__": "k")" +
                           std::string(options) + "}";
        auto message = read_handler_message(text);
        ASSERT_TRUE(message.has_value()) << message.error().message;
        EXPECT_FALSE(message->custom_protocol_ipc_blocked);
        EXPECT_TRUE(message->headers.empty());
        // A null payload counts as present, unlike the missing payload that the next test refuses.
        EXPECT_TRUE(message->payload.is_null());
    }
}

// Each row spoils exactly one thing in an otherwise valid message. Rows are checked with
// starts_with, so only the opening of the error text is fixed.
TEST(ReadHandlerMessage, RefusesMessagesThatDoNotFit) {
    struct Row {
        std::string_view text;
        std::string_view error;  // the beginning of the error text
    };
    // Out-of-range integers (-1 and 4294967296) are reported as invalid values, while 1.5 and "1"
    // are reported as invalid types. Text after the object, empty text and non-JSON fail in the
    // JSON parser, whose messages start with "[json.exception.parse_error". A repeated top-level
    // cmd is refused, although repeats inside the payload are kept.
    constexpr std::array rows{
        Row{R"({"callback":1,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k"})",
            "missing field `cmd`"},
        Row{R"({"cmd":"c","error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k"})",
            "missing field `callback`"},
        Row{R"({"cmd":"c","callback":1,"payload":1,"__SHELL_INVOKE_KEY__":"k"})",
            "missing field `error`"},
        Row{R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
            "missing field `payload`"},
        Row{R"({"cmd":"c","callback":1,"error":2,"payload":1})",
            "missing field `__SHELL_INVOKE_KEY__`"},
        Row{R"({"cmd":"c","cmd":"d","callback":1,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k"})",
            "duplicate field `cmd`"},
        Row{R"({"cmd":5,"callback":1,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k"})",
            "invalid type: integer `5`, expected a string"},
        Row{R"({"cmd":"c","callback":-1,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k"})",
            "invalid value: integer `-1`, expected u32"},
        Row{R"({"cmd":"c","callback":4294967296,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k"})",
            "invalid value: integer `4294967296`, expected u32"},
        Row{R"({"cmd":"c","callback":1.5,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k"})",
            "invalid type: floating point `1.5`, expected u32"},
        Row{R"({"cmd":"c","callback":"1","error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k"})",
            "invalid type: string \"1\", expected u32"},
        Row{R"({"cmd":"c","callback":1,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":null})",
            "invalid type: null, expected a string"},
        Row{R"({"cmd":"c","callback":1,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k","options":{"headers":{"a":1}}})",
            "invalid type: integer `1`, expected a string"},
        Row{R"({"cmd":"c","callback":1,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k","options":{"customProtocolIpcBlocked":"yes"}})",
            "invalid type: string \"yes\", expected a boolean"},
        Row{R"({"cmd":"c","callback":1,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k","options":[]})",
            "invalid type: sequence"},
        Row{R"(["cmd"])", "invalid type: sequence"},
        Row{R"("text")", "invalid type: string"},
        Row{R"({"cmd":"c","callback":1,"error":2,"payload":1,"__SHELL_INVOKE_KEY__":"k"} x)",
            "[json.exception.parse_error"},
        Row{"", "[json.exception.parse_error"},
        Row{"[object Object]", "[json.exception.parse_error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto message = read_handler_message(row.text);
        // The ASSERT stops the row before error() is read on a message that was accepted.
        ASSERT_FALSE(message.has_value());
        EXPECT_TRUE(message.error().message.starts_with(row.error)) << message.error().message;
    }
}

// A space, newline and tab come before the object, and CR LF and a space come after it.
TEST(ReadHandlerMessage, AllowsWhiteSpaceAroundTheObject) {
    auto message = read_handler_message(
        " \n\t{\"cmd\":\"c\",\"callback\":1,\"error\":2,\"payload\":[],\"__SHELL_INVOKE_KEY__\":"
        "\"k\"}\r\n ");
    EXPECT_TRUE(message.has_value()) << message.error().message;
}

// A repeated key inside the payload is not refused; the parsed payload keeps the later value, so
// {"a":1,"a":2} reads as {"a":2}.
TEST(ReadHandlerMessage, DuplicatesInsideThePayloadAreThePayloadsBusiness) {
    auto message = read_handler_message(
        R"({"cmd":"c","callback":1,"error":2,"payload":{"a":1,"a":2},"__SHELL_INVOKE_KEY__":"k"})");
    ASSERT_TRUE(message.has_value()) << message.error().message;
    EXPECT_EQ(message->payload, nlohmann::json::parse(R"({"a":2})"));
}

// 100,000 open brackets in the payload must give exactly "recursion limit exceeded", not a parse
// error.
TEST(ReadHandlerMessage, RefusesDeepNestingBeforeReadingIt) {
    std::string text =
        R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k","payload":)" +
        std::string(100'000, '[') + std::string(100'000, ']') + "}";
    auto message = read_handler_message(text);
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().message, "recursion limit exceeded");
}

// The payload of a message may nest exactly as deep as a custom-scheme body.
TEST(ReadHandlerMessage, ThePayloadNestsAsDeepAsABody) {
    // At json_nesting_limit levels both the message and parse_json accept the payload; at one more
    // level both refuse it. The message's own enclosing object therefore does not count against
    // the payload's depth.
    for (std::size_t levels : {json_nesting_limit, json_nesting_limit + 1}) {
        SCOPED_TRACE(levels);
        const std::string payload = std::string(levels, '[') + std::string(levels, ']');
        auto message = read_handler_message(
            R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k","payload":)" + payload +
            "}");
        auto body = parse_json(payload);
        EXPECT_EQ(message.has_value(), body.has_value());
        EXPECT_EQ(message.has_value(), levels == json_nesting_limit);
        if (!message) {
            // The error texts are compared only on failure, because error() is valid only when
            // there is no value.
            EXPECT_EQ(message.error().message, body.error().message);
        }
    }
}

// The scan finds the key of a message without building its value, and only where the
// full reader would find the same key or refuse the message; anything else is left to
// the full reader.
TEST(ScanInvokeKey, FindsTheKeyOnlyWhereTheMessageSurelyHasIt) {
    // A nullopt key means the scan declines to answer, not that the message lacks a key.
    struct Row {
        std::string_view text;
        std::optional<std::string> key;
    };
    // Keys inside payload or options are not counted, so a key found only there gives nullopt. A
    // repeated top-level key gives nullopt even when both values are equal. Non-string values give
    // nullopt. Trailing " x" still yields "k", because the full reader refuses such text anyway.
    // An unclosed object, a top-level array and empty text all give nullopt.
    const std::array rows{
        Row{R"({"cmd":"c","payload":{"__SHELL_INVOKE_KEY__":"inner"},"__SHELL_INVOKE_KEY__":"k"})",
            "k"},
        Row{R"( {"__SHELL_INVOKE_KEY__":"k","payload":[["__SHELL_INVOKE_KEY__","x"]]} )", "k"},
        Row{R"({"cmd":"c","__SHELL_INVOKE_KEY__":"k","payload":1})", "k"},
        Row{R"({"options":{"__SHELL_INVOKE_KEY__":"inner"},"__SHELL_INVOKE_KEY__":"k"})", "k"},
        Row{R"({"payload":{"__SHELL_INVOKE_KEY__":"inner"}})", std::nullopt},
        Row{R"({"__SHELL_INVOKE_KEY__":"k","__SHELL_INVOKE_KEY__":"k"})", std::nullopt},
        Row{R"({"__SHELL_INVOKE_KEY__":7})", std::nullopt},
        Row{R"({"__SHELL_INVOKE_KEY__":["k"]})", std::nullopt},
        Row{R"({"__SHELL_INVOKE_KEY__":"k"} x)", "k"},
        Row{R"({"__SHELL_INVOKE_KEY__":"k")", std::nullopt},
        Row{R"([{"__SHELL_INVOKE_KEY__":"k"}])", std::nullopt},
        Row{"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(scan_invoke_key(row.text), row.key);
    }
    // Nesting the full reader refuses does not trouble the scan, which keeps no stack.
    std::string deep = R"({"__SHELL_INVOKE_KEY__":"k","payload":)" + std::string(200'000, '[') +
                       std::string(200'000, ']') + "}";
    // 200,000 levels is twice the depth that read_handler_message already refuses above, yet the
    // key is still found.
    EXPECT_EQ(scan_invoke_key(deep), "k");
}

// The first part of a long message tells its key and its callback ids; a value that the
// part's end may have cut short does not count, nor does a member given twice.
TEST(ScanMessageLead, FindsTheKeyAndIdsInTheFirstPartOfAMessage) {
    // Each optional is nullopt when the lead cannot vouch for that member.
    struct Row {
        std::string_view text;
        std::optional<std::string> key;
        std::optional<std::uint32_t> callback;
        std::optional<std::uint32_t> error;
    };
    const std::array rows{
        Row{R"({"__SHELL_INVOKE_KEY__":"k","callback":1,"error":2,"payload":"aaa)", "k", 1, 2},
        Row{R"({"__SHELL_INVOKE_KEY__":"k","callback":1,"error":2)", "k", 1, std::nullopt},
        Row{R"({"__SHELL_INVOKE_KEY__":"k","callback":12)", "k", std::nullopt, std::nullopt},
        Row{R"({"__SHELL_INVOKE_KEY__":"k)", std::nullopt, std::nullopt, std::nullopt},
        Row{R"({"callback":1,"callback":3,"error":-2,"__SHELL_INVOKE_KEY__":"k","p":[)", "k",
            std::nullopt, std::nullopt},
        Row{R"({"callback":4294967296,"error":1.0,"__SHELL_INVOKE_KEY__":"k"})", "k", std::nullopt,
            std::nullopt},
        Row{R"({"callback":4294967295,"error":0,"payload":"\ud800","__SHELL_INVOKE_KEY__":"k"})",
            std::nullopt, 4294967295U, 0},
        Row{R"({"payload":{"callback":1,"__SHELL_INVOKE_KEY__":"k"},"error":5,"x":)", std::nullopt,
            std::nullopt, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto lead = scan_message_lead(row.text);
        EXPECT_EQ(lead.invoke_key, row.key);
        EXPECT_EQ(lead.callback, row.callback);
        EXPECT_EQ(lead.error, row.error);
    }
}

}  // namespace
}  // namespace pelorin::bridge
