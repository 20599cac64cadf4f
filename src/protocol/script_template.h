// Filling placeholders of page-script templates.
#pragma once

#include <string>
#include <string_view>

namespace pelorin {

// Replaces every occurrence of `placeholder` in `text`.
std::string replace_all(std::string_view text, std::string_view placeholder,
                        std::string_view value);

// A text as a script expression that evaluates to that text:
//   JSON.parse('<JSON string of value, with \ and ' escaped by a backslash>')
// Safe to insert anywhere in a script, whatever the value holds.
std::string json_parse_expression(std::string_view value);

// The same form for JSON text that is already serialised.
std::string json_parse_form_of_json(std::string_view json_text);

}  // namespace pelorin
