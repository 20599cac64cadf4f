/*
 * Checks the helpers that turn numbers and geometry into JSON text. json_float writes a double in
 * its shortest round-trip form, physical_coordinate and physical_length scale logical values to
 * whole pixels, to_json writes positions, sizes and monitor info with members in a fixed order,
 * and json_string keeps non-UTF-8 text valid.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "command_args/geometry_json.h"

namespace pelorin::commands {
namespace {

// Integral values keep a ".0" so they read back as floats. Very large and very small values use
// exponent form, and non-finite values have no JSON form, so they become null.
TEST(JsonFloat, ShortestRoundTripFormWithAPointForIntegralValues) {
    struct Row {
        double value;
        const char* text;
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::array rows{
        Row{1.0, "1.0"},
        Row{0.0, "0.0"},
        Row{2.0, "2.0"},
        Row{2.5, "2.5"},
        Row{-0.5, "-0.5"},
        Row{0.1, "0.1"},
        Row{1.0 / 3.0, "0.3333333333333333"},
        Row{123456.0, "123456.0"},
        Row{1e21, "1e21"},
        Row{1.5e300, "1.5e300"},
        Row{1e-7, "1e-7"},
        Row{5e-324, "5e-324"},
        Row{nan, "null"},
        Row{inf, "null"},
        Row{-inf, "null"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string text = json_float(row.value);
        EXPECT_EQ(text, row.text);
        // Only finite values are round-tripped. The parsed value must be a float and compare
        // exactly equal to the input.
        if (std::isfinite(row.value)) {
            // Valid JSON that reads back to the very same value.
            auto parsed = nlohmann::json::parse(text);
            ASSERT_TRUE(parsed.is_number_float());
            EXPECT_EQ(parsed.get<double>(), row.value);
        }
    }
}

// Halves round away from zero: 1.25 x 2 = 2.5 gives 3, and -1.25 x 2 = -2.5 gives -3. Coordinates
// clamp to the int32 range. Lengths clamp below at 0 and above at uint32 max, so 1.5e9 x 2 = 3e9
// clamps the coordinate to int_max but keeps the length whole. NaN gives 0 for both.
TEST(PhysicalPixels, RoundHalvesAwayFromZeroAndClamp) {
    struct Row {
        double logical;
        int scale;
        std::int32_t coordinate;
        std::uint32_t length;
    };
    constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
    constexpr std::uint32_t uint_max = std::numeric_limits<std::uint32_t>::max();
    const std::array rows{
        Row{640, 1, 640, 640},
        Row{640, 2, 1280, 1280},
        Row{-10, 2, -20, 0},
        Row{0.5, 1, 1, 1},
        Row{-0.5, 1, -1, 0},
        Row{1.25, 2, 3, 3},  // 2.5 rounds up
        Row{-1.25, 2, -3, 0},
        Row{2.4, 1, 2, 2},
        Row{-2.4, 1, -2, 0},
        Row{1.5e9, 2, int_max, 3000000000u},
        Row{-1.5e9, 2, int_min, 0},
        Row{3e9, 2, int_max, uint_max},
        Row{std::numeric_limits<double>::quiet_NaN(), 1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.logical << " x " << row.scale);
        EXPECT_EQ(physical_coordinate(row.logical, row.scale), row.coordinate);
        EXPECT_EQ(physical_length(row.logical, row.scale), row.length);
    }
}

TEST(GeometryJson, MembersInTheirFixedOrder) {
    EXPECT_EQ(to_json(PhysicalPosition{-3, 7}), R"({"x":-3,"y":7})");
    EXPECT_EQ(to_json(PhysicalSize{1280, 860}), R"({"width":1280,"height":860})");

    MonitorInfo monitor;
    monitor.name = "Virtual \"1\"";
    monitor.size = {2560, 2048};
    monitor.position = {1280, 0};
    monitor.work_area_position = {1280, 24};
    monitor.work_area_size = {2560, 2024};
    monitor.scale_factor = 2;
    // The work area nests its own position and size, the name's quotes are escaped, and the
    // integer scale factor 2 is written as 2.0.
    EXPECT_EQ(to_json(monitor),
              R"({"name":"Virtual \"1\"","size":{"width":2560,"height":2048},)"
              R"("position":{"x":1280,"y":0},"workArea":{"position":{"x":1280,"y":24},)"
              R"("size":{"width":2560,"height":2024}},"scaleFactor":2.0})");

    // An unset name is written as JSON null, not left out.
    monitor.name.reset();
    EXPECT_TRUE(nlohmann::json::parse(to_json(monitor))["name"].is_null());
}

TEST(GeometryJson, TextThatIsNotUtf8StaysValidJson) {
    EXPECT_EQ(json_string("main"), R"("main")");
    // The invalid byte 0xff becomes U+FFFD (bytes EF BF BD), so the output stays valid UTF-8.
    EXPECT_EQ(json_string("a\xff"), "\"a\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace pelorin::commands
