/*
 * Tests how RgbaImage is built and copied. `owned` accepts a byte buffer only when it holds
 * exactly four bytes for each pixel of width × height, and it keeps its own storage, so a copy
 * gets its own storage too. `borrowed` points at constant bytes, and its copies and assignments
 * keep pointing at that same array. A borrowed buffer whose size does not match the image stops
 * the process instead of returning an error.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "config/icon/rgba_image.h"

namespace pelorin {
namespace {

// One row of the size table: a buffer of `bytes` bytes offered for a `width` × `height` picture,
// and whether `owned` must accept it. For "two by three" that is 2 × 3 pixels × 4 = 24 bytes.
struct SizeCase {
    std::string_view name;
    std::size_t bytes;
    std::uint32_t width;
    std::uint32_t height;
    bool accepted;
};

// Sizes whose product overflows are the cases a careless 4 * w * h check lets
// through: 4 * 2^31 * 2^31 is 2^64, which wraps to 0 in 64 bits.
constexpr std::array<SizeCase, 9> kSizeCases{{
    {"one pixel", 4, 1, 1, true},
    {"two by three", 24, 2, 3, true},
    {"empty picture", 0, 0, 0, true},
    {"one byte short", 3, 1, 1, false},
    {"one byte over", 5, 1, 1, false},
    {"width zero with pixels", 4, 0, 1, false},
    {"a row of a two by two", 8, 2, 2, false},
    {"empty for a size that wraps 64 bits", 0, 0x80000000u, 0x80000000u, false},
    {"empty for a size that wraps 32 bits", 0, 0x40000000u, 4, false},
}};

TEST(RgbaImage, OwnedAcceptsExactlyFourBytesAPixel) {
    for (const auto& row : kSizeCases) {
        SCOPED_TRACE(row.name);
        auto image =
            RgbaImage::owned(std::vector<std::uint8_t>(row.bytes, 7), row.width, row.height);
        // ASSERT rather than EXPECT: when acceptance differs from the row, reading width, height
        // or pixels of the result would be meaningless.
        ASSERT_EQ(image.has_value(), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(image->width(), row.width);
            EXPECT_EQ(image->height(), row.height);
            EXPECT_EQ(image->pixels().size(), row.bytes);
        }
    }
}

TEST(RgbaImage, OwnedRejectionNamesSizeAndByteCount) {
    auto image = RgbaImage::owned(std::vector<std::uint8_t>(5), 1, 1);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message,
              "RGBA pixels of a 1x1 image must be 4 bytes a pixel, found 5 bytes");
}

TEST(RgbaImage, CopyOfOwnedImageHasItsOwnPixels) {
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    auto original = RgbaImage::owned(bytes, 2, 1);
    ASSERT_TRUE(original);
    RgbaImage copy = *original;
    // Different data pointers show that copying an owned image duplicated its bytes rather than
    // sharing them.
    EXPECT_NE(copy.pixels().data(), original->pixels().data());
    EXPECT_TRUE(std::ranges::equal(copy.pixels(), bytes));

    // The copy stays whole when the original goes away.
    original = RgbaImage::owned({}, 0, 0);
    EXPECT_TRUE(std::ranges::equal(copy.pixels(), bytes));
}

TEST(RgbaImage, CopyOfBorrowedImageBorrowsTheSameBytes) {
    static constexpr std::array<std::uint8_t, 8> kConstant{9, 8, 7, 6, 5, 4, 3, 2};
    // Eight bytes for a 1 × 2 image is 1 × 2 × 4 = 8, so the borrowed image matches its size.
    RgbaImage image = RgbaImage::borrowed(kConstant, 1, 2);
    RgbaImage copy = image;
    RgbaImage assigned = RgbaImage::borrowed({}, 0, 0);
    assigned = copy;
    // Copy-construction and copy-assignment must both keep the borrowed pointer, size and
    // dimensions.
    for (const RgbaImage* each : {&image, &copy, &assigned}) {
        EXPECT_EQ(each->pixels().data(), kConstant.data());
        EXPECT_EQ(each->pixels().size(), kConstant.size());
        EXPECT_EQ(each->width(), 1u);
        EXPECT_EQ(each->height(), 2u);
    }
}

TEST(RgbaImageDeathTest, BorrowingMismatchedConstantDataStops) {
    // Three bytes against the 4 that a 1 × 1 image needs.
    static constexpr std::array<std::uint8_t, 3> kShort{1, 2, 3};
    EXPECT_DEATH((void)RgbaImage::borrowed(kShort, 1, 1),
                 "constant RGBA pixels do not match their image size");
}

}  // namespace
}  // namespace pelorin
