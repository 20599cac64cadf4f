#include "protocol/json_text.h"

#include <cstdint>

#include <fmt/format.h>

namespace pelorin::bridge {
namespace {

// What the reader allocates, in bytes, on a 64-bit build: a value's slot in its array,
// map member or the top; the vector behind an array and the map behind an object; a
// map member's node (its key, its value and the tree links); the text object of a
// string, and its characters once they no longer fit inside it. Allocations are counted
// as the allocator rounds them.
constexpr std::size_t value_slot = 16;
constexpr std::size_t array_body = 32;
constexpr std::size_t map_body = 64;
constexpr std::size_t member_node = 96;
constexpr std::size_t string_body = 48;
constexpr std::size_t short_string = 15;

std::size_t long_string(std::size_t length) {
    return length <= short_string ? 0 : (length + 1 + 8 + 15) / 16 * 16;
}

struct TextLimits {
    bool too_deep = false;
    std::size_t memory = 0;
};

// One pass over the text, outside strings counting nesting depth and the values' memory
// (see above). It stops early once the depth exceeds `nesting` or the memory exceeds
// `budget`. The text need not be valid JSON: the reader judges that afterwards.
TextLimits measure(std::string_view text, std::size_t nesting, std::size_t budget) {
    TextLimits limits;
    limits.memory = value_slot;
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    std::size_t string_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
                limits.memory += string_body + long_string(i - string_start);
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                string_start = i + 1;
                break;
            case '[':
            case '{':
                if (++depth > nesting) {
                    limits.too_deep = true;
                    return limits;
                }
                limits.memory += value_slot + (c == '[' ? array_body : map_body);
                break;
            case ']':
            case '}':
                if (depth > 0) {
                    --depth;
                }
                break;
            case ',': limits.memory += value_slot; break;
            case ':': limits.memory += member_node; break;
            default: break;
        }
        if (limits.memory > budget) {
            return limits;
        }
    }
    return limits;
}

}  // namespace

Status check_json_nesting(std::string_view text) {
    if (measure(text, json_nesting_limit, SIZE_MAX).too_deep) {
        return fail("recursion limit exceeded");
    }
    return {};
}

std::size_t estimated_json_memory(std::string_view text) {
    return measure(text, SIZE_MAX, SIZE_MAX).memory;
}

Status check_json_limits(std::string_view text, std::size_t nesting) {
    TextLimits limits = measure(text, nesting, json_memory_budget);
    if (limits.too_deep) {
        return fail("recursion limit exceeded");
    }
    if (limits.memory > json_memory_budget) {
        return failf("JSON value too large: it would take more than {} bytes of memory",
                     json_memory_budget);
    }
    return {};
}

Result<nlohmann::json> parse_json(std::string_view text) {
    if (auto status = check_json_limits(text); !status) {
        return std::unexpected(status.error());
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        return fail(reader_error_text(error));
    }
}

std::string reader_error_text(const nlohmann::json::exception& error) {
    std::string text = error.what();
    // "parse error at line L, column C: ..." becomes "parse error: ...".
    const std::string_view where = " at line ";
    if (auto at = text.find(where); at != std::string::npos) {
        if (auto colon = text.find(": ", at);
            colon != std::string::npos && text.find(", column ", at) < colon) {
            text.erase(at, colon - at);
        }
    }
    return text;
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
