/*
 * Converts GDK's logical pixels into physical ones and writes geometry answers as JSON text by
 * hand. Every coordinate and length conversion goes through rounded_clamped. The to_json overloads
 * nest one another, and the monitor form uses json_string and json_float for its name and scale.
 */
#include "command_args/geometry_json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pelorin::commands {
namespace {

// The rounded product, clamped to [low, high]; 0 for a value that is not a number.
template <class T>
T rounded_clamped(double logical, int scale) {
    // std::round takes halves away from zero: 10.25 at scale 2 is 20.5 and becomes 21, and -0.5 at
    // scale 1 becomes -1. NaN input, or infinity times a scale of 0, gives NaN and so 0.
    double value = std::round(logical * static_cast<double>(scale));
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
    // Both bounds are exact in a double. Clamping before the cast keeps values outside the type,
    // infinities included, away from the conversion. For lengths low is 0, so -3 becomes 0.
    if (value <= low) {
        return std::numeric_limits<T>::min();
    }
    if (value >= high) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

}  // namespace

std::int32_t physical_coordinate(double logical, int scale) {
    return rounded_clamped<std::int32_t>(logical, scale);
}

std::uint32_t physical_length(double logical, int scale) {
    return rounded_clamped<std::uint32_t>(logical, scale);
}

PhysicalPosition physical_position(double x, double y, int scale) {
    return {physical_coordinate(x, scale), physical_coordinate(y, scale)};
}

PhysicalSize physical_size(double width, double height, int scale) {
    return {physical_length(width, scale), physical_length(height, scale)};
}

std::string json_float(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[64];
    // Without a precision, to_chars writes the shortest form that reads back exactly.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // On a conversion error the text is empty.
    std::string text(buffer, error == std::errc() ? end : buffer);
    std::size_t exponent = text.find('e');
    if (exponent == std::string::npos) {
        // to_chars writes an integral value such as 1 as "1", so ".0" is added; "0.5" already has
        // its point.
        if (text.find('.') == std::string::npos) {
            text += ".0";
        }
        return text;
    }
    // to_chars writes "1e+21" and "1e-07"; the usual JSON form is "1e21" and "1e-7".
    std::string digits = text.substr(exponent + 1);
    // For "1e-07" the digits are "-07". The sign is set aside, and leading "+", "-" and zeros are
    // dropped, leaving "7" and so "1e-7".
    bool negative = !digits.empty() && digits.front() == '-';
    std::size_t first = digits.find_first_not_of("+-0");
    digits = first == std::string::npos ? "0" : digits.substr(first);
    return text.substr(0, exponent) + "e" + (negative ? "-" : "") + digits;
}

std::string json_string(std::string_view text) {
    // Dumped compact and without ASCII escaping. The replace handler writes invalid UTF-8 as
    // U+FFFD instead of throwing.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json(const PhysicalPosition& position) {
    return fmt::format(R"({{"x":{},"y":{}}})", position.x, position.y);
}

std::string to_json(const PhysicalSize& size) {
    return fmt::format(R"({{"width":{},"height":{}}})", size.width, size.height);
}

std::string to_json(const MonitorInfo& monitor) {
    // An absent name is written as JSON null.
    return fmt::format(
        R"({{"name":{},"size":{},"position":{},"workArea":{{"position":{},"size":{}}},"scaleFactor":{}}})",
        monitor.name ? json_string(*monitor.name) : "null", to_json(monitor.size),
        to_json(monitor.position), to_json(monitor.work_area_position),
        to_json(monitor.work_area_size), json_float(monitor.scale_factor));
}

}  // namespace pelorin::commands
