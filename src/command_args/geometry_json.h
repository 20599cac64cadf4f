// Physical pixels and the JSON forms in which the window and web-view sets answer
// geometry: positions, sizes, monitors and plain floating-point numbers. Written by
// hand because the member order is part of the answer and nlohmann::json sorts members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin::commands {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// GDK measures in logical pixels; the page gets the logical value times an integer
// scale factor, rounded to the nearest integer with halves away from zero, then clamped
// to the type's range (coordinates signed 32-bit, lengths unsigned 32-bit). A value
// that is not a number gives 0.
std::int32_t physical_coordinate(double logical, int scale);
std::uint32_t physical_length(double logical, int scale);
PhysicalPosition physical_position(double x, double y, int scale);
PhysicalSize physical_size(double width, double height, int scale);

// A 64-bit float in the shortest decimal form that reads back to the same value; an
// integral value written without an exponent keeps ".0" ("1.0", "0.0"); an exponent
// is written without "+" and leading zeros ("1e21", "1e-7"); a value that is not finite
// is null.
std::string json_float(double value);

// A JSON string literal (invalid UTF-8 written as U+FFFD).
std::string json_string(std::string_view text);

struct MonitorInfo {
    std::optional<std::string> name;
    PhysicalSize size;
    PhysicalPosition position;
    PhysicalPosition work_area_position;
    PhysicalSize work_area_size;
    double scale_factor = 1.0;
};

// {"x":X,"y":Y}
std::string to_json(const PhysicalPosition& position);
// {"width":W,"height":H}
std::string to_json(const PhysicalSize& size);
// {"name":...,"size":...,"position":...,"workArea":{"position":...,"size":...},
//  "scaleFactor":...}
std::string to_json(const MonitorInfo& monitor);

}  // namespace pelorin::commands
