// The bundle icons are packaging inputs; the program never opens them. These
// tests read them the way a packaging step would.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/icon/default_window_icon.h"
#include "png_reader.h"

namespace pelorin {
namespace {

// Checks each configured bundle icon by reading it from the source tree with png_reader. Every
// file must be an 8-bit, non-interlaced RGBA PNG of its named side. The 32-pixel file must equal
// default_window_icon byte for byte. The larger files must show the same colours at scaled design
// points and the same relative area of white mark. BundleIcon pairs a path under
// PELORIN_SOURCE_DIR with the side its header must state.
struct BundleIcon {
    std::string_view path;
    std::uint32_t side;
};

// The icon list of the configuration, in its order.
constexpr std::array<BundleIcon, 4> kBundleIcons{{
    {"icons/32x32.png", 32},
    {"icons/128x128.png", 128},
    {"icons/256x256.png", 256},
    {"icons/icon.png", 512},
}};

// A read error is passed on as it is. Otherwise the decode result is returned, with its own error
// if decoding fails.
Result<test::PngImage> load(std::string_view relative) {
    auto file = test::read_file(std::string(PELORIN_SOURCE_DIR) + "/" + std::string(relative));
    if (!file) {
        return std::unexpected(file.error());
    }
    return test::decode_rgba_png(*file);
}

TEST(BundleIcons, AreSquareEightBitRgbaPngsOfTheirNamedSize) {
    for (const auto& icon : kBundleIcons) {
        SCOPED_TRACE(icon.path);
        // Only the header is read here. decode_rgba_png would reject a wrong format outright
        // without showing which field is wrong.
        auto file = test::read_file(std::string(PELORIN_SOURCE_DIR) + "/" + std::string(icon.path));
        ASSERT_TRUE(file) << file.error().message;
        auto header = test::read_png_header(*file);
        ASSERT_TRUE(header) << header.error().message;
        EXPECT_EQ(header->width, icon.side);
        EXPECT_EQ(header->height, icon.side);
        EXPECT_EQ(header->bit_depth, 8);
        EXPECT_EQ(header->colour_type, 6);  // RGBA
        EXPECT_EQ(header->interlace, 0);
    }
}

TEST(BundleIcons, SmallestIsTheDefaultWindowIconPixelForPixel) {
    auto png = load("icons/32x32.png");
    ASSERT_TRUE(png) << png.error().message;
    // Both buffers hold rows of RGBA bytes top to bottom, so they can be compared byte for byte.
    const auto icon = default_window_icon().pixels();
    ASSERT_EQ(png->rgba.size(), icon.size());
    EXPECT_TRUE(std::ranges::equal(png->rgba, icon));
}

// Points of the 32-unit design that lie deep inside the strokes, in the
// background, or outside the rounded square; at larger sizes the pixel under
// each must show the same thing.
struct DesignPoint {
    std::string_view what;
    double x;
    double y;
    // The expected colour must match exactly. No tolerance is allowed, so each point has to lie
    // well away from any anti-aliased edge.
    std::array<int, 4> rgba;
};

constexpr std::array<int, 4> kOpaqueTeal{14, 107, 99, 255};
constexpr std::array<int, 4> kOpaqueWhite{255, 255, 255, 255};

// The two corner points expect teal with zero alpha, so transparent pixels must keep the teal
// colour channels rather than become black.
constexpr std::array<DesignPoint, 11> kDesignPoints{{
    {"stem", 6.1, 16.5, kOpaqueWhite},
    {"bowl top", 15.0, 12.05, kOpaqueWhite},
    {"bowl turn", 26.0, 15.0, kOpaqueWhite},
    {"bowl end", 22.0, 17.95, kOpaqueWhite},
    {"inside the bowl", 15.0, 15.0, kOpaqueTeal},
    {"under the open bowl", 14.0, 19.5, kOpaqueTeal},
    {"above the letter", 16.0, 6.0, kOpaqueTeal},
    {"top edge middle", 16.0, 0.2, kOpaqueTeal},
    {"below the letter", 16.0, 27.0, kOpaqueTeal},
    {"top left corner", 0.2, 0.2, {14, 107, 99, 0}},
    {"bottom right corner", 31.8, 31.8, {14, 107, 99, 0}},
}};

TEST(BundleIcons, LargerSizesDrawTheSameDesign) {
    auto small = load("icons/32x32.png");
    ASSERT_TRUE(small);
    for (const auto& icon : kBundleIcons) {
        // The 32-pixel icon is the reference that the others are compared against.
        if (icon.side == 32) {
            continue;
        }
        SCOPED_TRACE(icon.path);
        auto png = load(icon.path);
        ASSERT_TRUE(png) << png.error().message;
        // The scale is the side over 32. At 128 it is 4, so the stem point (6.1, 16.5) maps to
        // (24.4, 66.0).
        const double scale = icon.side / 32.0;
        auto at = [&](std::uint32_t x, std::uint32_t y) {
            // Row-major with 4 bytes per pixel. At side 128, pixel (24, 66) starts at byte (66 *
            // 128 + 24) * 4 = 33888.
            const std::size_t i = (std::size_t{y} * icon.side + x) * 4;
            return std::array<int, 4>{png->rgba[i], png->rgba[i + 1], png->rgba[i + 2],
                                      png->rgba[i + 3]};
        };
        for (const auto& point : kDesignPoints) {
            SCOPED_TRACE(point.what);
            // The cast truncates, so the scaled point selects the pixel that contains it. At scale
            // 16, 0.2 becomes 3.2, which selects pixel 3.
            EXPECT_EQ(at(static_cast<std::uint32_t>(point.x * scale),
                         static_cast<std::uint32_t>(point.y * scale)),
                      point.rgba);
        }

        // The letter's share of the picture is the same at every size.
        auto mark_area = [](const std::vector<std::uint8_t>& rgba) {
            // Only opaque pixels count. Each adds how white it is, read from red alone: teal's 14
            // counts 0, white's 255 counts 1, and 134 counts 120 / 241, about 0.5.
            double area = 0;
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                if (rgba[i + 3] == 255) {
                    area += (rgba[i] - 14) / 241.0;
                }
            }
            return area;
        };
        const double small_area = mark_area(small->rgba);
        // Dividing by scale squared brings the area back to 32-pixel units, so at 512 the sum is
        // divided by 256. The result must agree with the smallest icon within 5%.
        EXPECT_NEAR(mark_area(png->rgba) / (scale * scale), small_area, small_area * 0.05);
    }
}

}  // namespace
}  // namespace pelorin
