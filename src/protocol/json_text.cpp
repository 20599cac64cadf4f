#include "protocol/json_text.h"

#include <fmt/format.h>

namespace pelorin::bridge {
namespace {

// The deepest nesting of arrays and objects in the text, counted outside strings. The
// text need not be valid JSON: the reader judges that afterwards.
bool nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > limit) {
                    return true;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) {
                    --depth;
                }
                break;
            default: break;
        }
    }
    return false;
}

}  // namespace

Status check_json_nesting(std::string_view text) {
    if (nesting_exceeds(text, json_nesting_limit)) {
        return fail("recursion limit exceeded");
    }
    return {};
}

Result<nlohmann::json> parse_json(std::string_view text) {
    if (auto status = check_json_nesting(text); !status) {
        return std::unexpected(status.error());
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
}

std::string to_json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_string_literal(std::string_view text) {
    return to_json_text(nlohmann::json(std::string(text)));
}

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", to_json_text(value));
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", to_json_text(value));
        case nlohmann::json::value_t::string: return fmt::format("string {}", to_json_text(value));
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::binary: return "byte array";
        case nlohmann::json::value_t::discarded: break;
    }
    return "nothing";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected);
}

}  // namespace pelorin::bridge
