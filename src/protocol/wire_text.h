// Small text rules of the bridge's wire format: header values, decimal ids, the run's
// key comparison and text that is safe to write to a log line. No GTK; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace pelorin::bridge {

// A header value that reads as text: every byte is a tab or printable ASCII (0x20 to
// 0x7E).
bool is_visible_ascii(std::string_view value);

// An unsigned 32-bit decimal number: one optional leading "+", then at least one digit
// and nothing else. Empty text, a lone sign, any other character and overflow give
// nothing.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// Command keys are percent-decoded bytes read as UTF-8 with replacements.
using pelorin::decode_utf8_lossy;

std::string ascii_lowercase(std::string_view text);

// Compares two keys in time that depends only on their lengths, so that a page cannot
// learn the run's key one character at a time from how long a refusal takes.
bool keys_equal(std::string_view expected, std::string_view received);

// The text with every byte outside printable ASCII written as \xNN, so that a value a
// page chose cannot forge or split a line of standard error.
std::string printable_for_log(std::string_view text);

}  // namespace pelorin::bridge
