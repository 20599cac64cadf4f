/*
 * Checks default_window_icon pixel by pixel. It verifies the size, that every call and copy shares
 * one pixel block, exact values at named pixels and across the four rounded corners, that
 * transparency stays inside the 8 by 8 corner blocks, and where the white letter lies. The
 * DefaultWindowIcon fixture holds the image and reads pixels by coordinate. LetterMark extends it:
 * its SetUp turns each pixel that is neither transparent nor teal into a coverage value using
 * blend_coverage. The letter tests then measure extent, area and centre from those coverages
 * rather than from raw colours.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/icon/default_window_icon.h"

namespace pelorin {
namespace {

using Rgba = std::array<int, 4>;

constexpr std::array<int, 3> kTeal{14, 107, 99};
constexpr int kSide = 32;

class DefaultWindowIcon : public ::testing::Test {
protected:
    RgbaImage m_icon = default_window_icon();

    Rgba at(int x, int y) const {
        // The offset is (y * 32 + x) * 4, so (3, 0) starts at byte 12 and (0, 1) at byte 128.
        auto p = m_icon.pixels().subspan(static_cast<std::size_t>((y * kSide + x) * 4), 4);
        return {p[0], p[1], p[2], p[3]};
    }

    // Alpha is ignored, so a fully transparent pixel with teal channels still counts as teal.
    static bool is_teal(const Rgba& p) {
        return p[0] == kTeal[0] && p[1] == kTeal[1] && p[2] == kTeal[2];
    }
    static bool is_white(const Rgba& p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

    // True in the four 8 by 8 squares at the canvas corners. For example, (7, 7) and (24, 0) are
    // inside, while (8, 0) is not.
    static bool in_corner_block(int x, int y) {
        return (x < 8 || x >= kSide - 8) && (y < 8 || y >= kSide - 8);
    }
};

// The coverage c in [0, 1] for which every channel equals teal + c * (255 - teal)
// rounded, or nothing when no single c explains all three channels. Rounding
// widens each channel's answer to an interval; the three must overlap.
std::optional<double> blend_coverage(const Rgba& p) {
    double low = 0.0;
    double high = 1.0;
    // With rounding, a channel value v fits any c in [(v - 0.5 - teal) / span, (v + 0.5 - teal) /
    // span], and the channel intervals are intersected. For {135, 181, 177}, red gives [0.5,
    // 0.504], green [0.497, 0.503] and blue [0.497, 0.503], so c is about 0.5016.
    for (int i = 0; i < 3; ++i) {
        const double span = 255.0 - kTeal[i];
        low = std::max(low, (p[i] - 0.5 - kTeal[i]) / span);
        high = std::min(high, (p[i] + 0.5 - kTeal[i]) / span);
    }
    // No c fits every channel. For {135, 107, 177}, red needs at least 0.5, but green allows at
    // most 0.5 / 148, about 0.003.
    if (low >= high) {
        return std::nullopt;
    }
    return (low + high) / 2;
}

TEST_F(DefaultWindowIcon, IsThirtyTwoSquareBorrowingOneConstantBlock) {
    EXPECT_EQ(m_icon.width(), 32u);
    EXPECT_EQ(m_icon.height(), 32u);
    EXPECT_EQ(m_icon.pixels().size(), 4096u);

    // Equal data pointers show that each call and each copy views one constant block rather than
    // its own pixels.
    RgbaImage again = default_window_icon();
    RgbaImage copy = m_icon;
    EXPECT_EQ(again.pixels().data(), m_icon.pixels().data());
    EXPECT_EQ(copy.pixels().data(), m_icon.pixels().data());
}

TEST_F(DefaultWindowIcon, NamedPixels) {
    struct Case {
        int x;
        int y;
        Rgba expected;
    };
    constexpr std::array<Case, 8> kCases{{
        {0, 0, {0, 0, 0, 0}},
        {31, 0, {0, 0, 0, 0}},
        {0, 31, {0, 0, 0, 0}},
        {31, 31, {0, 0, 0, 0}},
        {3, 0, {14, 107, 99, 27}},
        {16, 2, {14, 107, 99, 255}},
        {8, 8, {14, 107, 99, 255}},
        {1, 0, {14, 107, 99, 0}},  // transparent, yet teal: only the four outermost are black
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "pixel (" << c.x << ", " << c.y << ")");
        EXPECT_EQ(at(c.x, c.y), c.expected);
    }
}

// The corners' alpha values: per corner one line per pixel row from the canvas
// edge inwards, each listing the pixels from the side edge inwards; unlisted
// pixels of the 8 x 8 block are opaque.
struct CornerCase {
    std::string_view name;
    bool right;
    bool bottom;
    std::array<std::string_view, 8> rows;
};

constexpr std::array<CornerCase, 4> kCorners{{
    {"top left",
     false,
     false,
     {"0 0 0 27 120 204 243 254", "0 0 64 198 252", "0 64 223", "28 197", "120 251", "203", "242",
      "254"}},
    {"top right",
     true,
     false,
     {"0 0 0 30 124 206 244 254", "0 0 69 202 252", "0 71 228", "33 203", "130 253", "212", "249",
      "255"}},
    {"bottom left",
     false,
     true,
     {"0 0 0 33 130 213 249 255", "0 0 70 204 253", "0 70 228", "31 201", "124 252", "205", "243",
      "254"}},
    {"bottom right",
     true,
     true,
     {"0 0 0 36 135 215 250 255", "0 1 76 208 254", "0 76 231", "36 207", "134 253", "215", "249",
      "255"}},
}};

TEST_F(DefaultWindowIcon, CornerAlphaValuesAreExact) {
    for (const auto& corner : kCorners) {
        for (int row = 0; row < 8; ++row) {
            std::vector<int> listed;
            // Each row string is split into integers. Columns past the listed values must be
            // opaque: for the row "0 64 223", columns 4 to 8 expect 255.
            std::istringstream values{std::string(corner.rows[row])};
            for (int v; values >> v;) {
                listed.push_back(v);
            }
            for (int col = 0; col < 8; ++col) {
                // col and row count inwards from the corner's edges. For "top right", row 1 pixel
                // 4 is (28, 0), which expects alpha 30.
                const int x = corner.right ? kSide - 1 - col : col;
                const int y = corner.bottom ? kSide - 1 - row : row;
                SCOPED_TRACE(testing::Message() << corner.name << " row " << row + 1 << " pixel "
                                                << col + 1 << " = (" << x << ", " << y << ")");
                const int expected = col < static_cast<int>(listed.size()) ? listed[col] : 255;
                EXPECT_EQ(at(x, y)[3], expected);
            }
        }
    }
}

TEST_F(DefaultWindowIcon, OnlyCornerBlocksAreTransparentAndTheyStayTeal) {
    // The four outermost pixels are the only ones whose colour channels are zero as well.
    const std::array<std::array<int, 2>, 4> outermost{{{0, 0}, {31, 0}, {0, 31}, {31, 31}}};
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Rgba p = at(x, y);
            if (p[3] == 255) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ") alpha " << p[3]);
            EXPECT_TRUE(in_corner_block(x, y));
            if (std::ranges::find(outermost, std::array<int, 2>{x, y}) != outermost.end()) {
                EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
            } else {
                // Every other pixel that is not fully opaque keeps the teal colour.
                EXPECT_TRUE(is_teal(p));
            }
        }
    }
}

// The white "P": everything that is neither teal nor transparent.
class LetterMark : public DefaultWindowIcon {
protected:
    struct MarkPixel {
        int x;
        int y;
        double coverage;
    };

    void SetUp() override {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const Rgba p = at(x, y);
                // What remains after skipping transparent and teal pixels must be the letter.
                // SetUp fails the fixture if any such pixel is not an opaque teal-to-white blend.
                if (p[3] == 0 || is_teal(p)) {
                    continue;
                }
                auto c = blend_coverage(p);
                // An ASSERT failure in SetUp stops the test before its body runs, and it also
                // keeps *c from being read when blend_coverage found no fit.
                ASSERT_TRUE(c) << "pixel (" << x << ", " << y << ") = (" << p[0] << ", " << p[1]
                               << ", " << p[2] << ", " << p[3] << ") is no teal-to-white blend";
                ASSERT_EQ(p[3], 255) << "mark pixel (" << x << ", " << y << ") is not opaque";
                m_mark.push_back({x, y, *c});
            }
        }
        ASSERT_FALSE(m_mark.empty());
    }

    // Returns 0 for a column with no mark pixel.
    double max_coverage_in_column(int x) const {
        double best = 0;
        for (const auto& m : m_mark) {
            if (m.x == x) {
                best = std::max(best, m.coverage);
            }
        }
        return best;
    }

    std::vector<MarkPixel> m_mark;
};

TEST_F(LetterMark, BlendsTealToWhiteLinearlyAndStaysOutOfTheCorners) {
    // SetUp already proved each mark pixel to be an opaque teal-to-white blend.
    for (const auto& m : m_mark) {
        SCOPED_TRACE(testing::Message() << "pixel (" << m.x << ", " << m.y << ")");
        EXPECT_FALSE(in_corner_block(m.x, m.y));
    }
    // The blend is exact where it is easy to get wrong: half coverage rounds up.
    const Rgba half{135, 181, 177, 255};
    ASSERT_TRUE(blend_coverage(half));
    EXPECT_NEAR(*blend_coverage(half), 0.5, 0.002);
    // Green stays at teal while red and blue are at half, so no single coverage explains the
    // pixel.
    EXPECT_FALSE(blend_coverage(Rgba{135, 107, 177, 255}));
}

TEST_F(LetterMark, ExtentIsColumnsFourToTwentySevenAndRowsNineToTwentyTwo) {
    int left = kSide, right = -1, top = kSide, bottom = -1;
    for (const auto& m : m_mark) {
        // Column 28 is left out of the extent, but it may hold only pixels under 10% coverage.
        if (m.x == 28) {
            // Only a faint trace may reach column 28.
            EXPECT_LT(m.coverage, 0.1) << "row " << m.y;
            continue;
        }
        left = std::min(left, m.x);
        right = std::max(right, m.x);
        top = std::min(top, m.y);
        bottom = std::max(bottom, m.y);
    }
    EXPECT_EQ(left, 4);
    EXPECT_EQ(right, 27);
    EXPECT_EQ(top, 9);
    EXPECT_EQ(bottom, 22);
}

TEST_F(LetterMark, FullyWhiteCoreLiesWithinColumnsFiveToTwentySixAndRowsElevenToTwentyOne) {
    int white = 0;
    for (const auto& m : m_mark) {
        // Only pure white pixels count here; partly covered edge pixels are skipped.
        if (!is_white(at(m.x, m.y))) {
            continue;
        }
        ++white;
        SCOPED_TRACE(testing::Message() << "pixel (" << m.x << ", " << m.y << ")");
        EXPECT_GE(m.x, 5);
        EXPECT_LE(m.x, 26);
        EXPECT_GE(m.y, 11);
        EXPECT_LE(m.y, 21);
    }
    // Strokes four pixels wide leave a white core of at least two pixels across.
    EXPECT_GT(white, 60);
}

TEST_F(LetterMark, CoversAboutOneHundredFiftyPixels) {
    double area = 0;
    for (const auto& m : m_mark) {
        area += m.coverage;
    }
    // The sum of the coverages approximates the letter's area in whole pixels.
    EXPECT_NEAR(area, 150.0, 15.0);
}

TEST_F(LetterMark, IsCentredOnTheLineBetweenColumnsFifteenAndSixteen) {
    // Edges to sub-pixel precision: the outermost columns' coverage says how far
    // into them the strokes reach.
    int first = kSide, last = -1;
    for (const auto& m : m_mark) {
        first = std::min(first, m.x);
        last = std::max(last, m.x);
    }
    // The outermost columns are only partly covered. If the first column is 4 with a best coverage
    // of 0.6, the stroke starts at 4.4. If the last is 27 with 0.9, it ends at 27.9. Unlike the
    // extent test, column 28 counts here.
    const double left_edge = first + 1.0 - max_coverage_in_column(first);
    const double right_edge = last + max_coverage_in_column(last);
    const double centre = (left_edge + right_edge) / 2;
    EXPECT_GT(centre, 15.5);
    EXPECT_LT(centre, 16.5);
}

}  // namespace
}  // namespace pelorin
