// Reading and writing JSON text for the bridge. Reading refuses nesting deeper than
// json_nesting_limit, because every later step (writing the value again, freeing it)
// walks the value recursively and a page could otherwise exhaust the stack. Writing
// never throws: text that is not UTF-8 is written with U+FFFD. No GTK; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace pelorin::bridge {

inline constexpr std::size_t json_nesting_limit = 128;

// Fails with "recursion limit exceeded" when arrays and objects nest deeper than the
// limit. The text need not be valid JSON.
[[nodiscard]] Status check_json_nesting(std::string_view text);

// The value of JSON text; the error is the reader's message.
[[nodiscard]] Result<nlohmann::json> parse_json(std::string_view text);

// Compact JSON text of the value.
std::string to_json_text(const nlohmann::json& value);

// The JSON string literal of a text ("\"...\"").
std::string json_string_literal(std::string_view text);

// How the JSON reader names a value that does not fit: "integer `5`", "string \"a\"",
// "null", "boolean `true`", "floating point `1.5`", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: <value>, expected <expected>".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// "invalid value: <value>, expected <expected>".
std::string invalid_value(const nlohmann::json& value, std::string_view expected);

}  // namespace pelorin::bridge
