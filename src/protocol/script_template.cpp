/*
 * Builds script text from templates and values. replace_all fills placeholders, and the JSON.parse
 * forms turn text into an expression that a script can embed between single quotes.
 */
#include "protocol/script_template.h"

#include <nlohmann/json.hpp>

namespace pelorin {

std::string replace_all(std::string_view text, std::string_view placeholder,
                        std::string_view value) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        std::size_t found =
            placeholder.empty() ? std::string_view::npos : text.find(placeholder, start);
        if (found == std::string_view::npos) {
            out.append(text.substr(start));
            return out;
        }
        out.append(text.substr(start, found - start));
        out.append(value);
        start = found + placeholder.size();
    }
}

std::string json_parse_form_of_json(std::string_view json_text) {
    std::string out = "JSON.parse('";
    out.reserve(json_text.size() + 16);
    for (char c : json_text) {
        // Only backslash and single quote are escaped, so {"a":"it's"} becomes
        // JSON.parse('{"a":"it\'s"}').
        if (c == '\\' || c == '\'') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out += "')";
    return out;
}

std::string json_parse_expression(std::string_view value) {
    // Invalid UTF-8 becomes U+FFFD rather than failing: the value is ours, not the page's.
    std::string json = nlohmann::json(std::string(value))
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return json_parse_form_of_json(json);
}

}  // namespace pelorin
