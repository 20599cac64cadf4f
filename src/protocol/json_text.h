// Reading and writing JSON text for the bridge. Reading refuses nesting deeper than
// json_nesting_limit, because every later step (writing the value again, freeing it)
// walks the value recursively and a page could otherwise exhaust the stack; and it
// refuses text whose value would take more memory than json_memory_budget, because a
// few bytes of text can become a hundred bytes of value ("{}," is an 80-byte map). Writing
// never throws: text that is not UTF-8 is written with U+FFFD. No GTK; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace pelorin::bridge {

inline constexpr std::size_t json_nesting_limit = 128;
// Twice what the largest value the page API sends in real use takes (an RGBA image of
// 1024 x 1024 pixels, 4 Mi numbers of 16 bytes each).
inline constexpr std::size_t json_memory_budget = 128 * 1024 * 1024;

// Fails with "recursion limit exceeded" when arrays and objects nest deeper than the
// limit. The text need not be valid JSON.
[[nodiscard]] Status check_json_nesting(std::string_view text);

// An estimate, from the text alone, of the memory its parsed value takes: every value's
// slot, every array, map, member and long string at what the reader allocates for it.
// It errs on the high side; the text need not be valid JSON.
std::size_t estimated_json_memory(std::string_view text);

// check_json_nesting, then the memory estimate against json_memory_budget, in one pass.
// `nesting` is the deepest nesting allowed: one more than json_nesting_limit for text
// that wraps the value in an object of its own (a handler message around its payload).
[[nodiscard]] Status check_json_limits(std::string_view text,
                                       std::size_t nesting = json_nesting_limit);

// The value of JSON text within the limits above; the error is the reader's message.
[[nodiscard]] Result<nlohmann::json> parse_json(std::string_view text);

// The reader's message for a failure, without the line and column it names: the same
// value fails with the same text wherever it stands (a body, or a message's payload).
std::string reader_error_text(const nlohmann::json::exception& error);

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
