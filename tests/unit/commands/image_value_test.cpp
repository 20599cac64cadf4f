/*
 * Tests image_from_value, which turns an ImageValue variant into a shared ImageResource. A
 * resource id is looked up in the ResourceTable and yields the stored object itself, while raw
 * pixels build a fresh image outside the table. File paths, encoded bytes, ids that name nothing,
 * ids of another resource kind and closed ids all fail with a fixed message. Before every test the
 * fixture fills a new table with one 1×1 image and one resource of another kind.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "commands/image_value.h"

namespace pelorin::commands {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ImageFromValue : public ::testing::Test {
protected:
    // The image is added first and a plain Resource second, so the two ids differ and only
    // m_image_id names an ImageResource.
    ImageFromValue() {
        auto image = std::make_shared<ImageResource>();
        image->rgba = {9, 8, 7, 6};
        image->width = 1;
        image->height = 1;
        m_image = image;
        m_image_id = m_table.add(image);
        m_other_id = m_table.add(std::make_shared<Resource>());
    }

    ResourceTable m_table;
    std::shared_ptr<ImageResource> m_image;
    ResourceId m_image_id = 0;
    ResourceId m_other_id = 0;
};

TEST_F(ImageFromValue, AResourceIdIsTheImageOfTheCallingWebView) {
    auto image = image_from_value(ImageRid{m_image_id}, m_table);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    // Pointer equality shows that the table's own object is returned, not a copy of it.
    EXPECT_EQ(image->get(), m_image.get());
}

TEST_F(ImageFromValue, PixelsMakeANewImageThatNoTableHolds) {
    auto image = image_from_value(ImagePixels{{1, 2, 3}, 10, 10}, m_table);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ((*image)->rgba, (Bytes{1, 2, 3}));
    EXPECT_EQ((*image)->width, 10u);
    EXPECT_EQ((*image)->height, 10u);
    // The size is still the two entries the fixture added, so an image built from pixels is never
    // put into the table.
    EXPECT_EQ(m_table.size(), 2u);
}

TEST_F(ImageFromValue, WhatGivesNoImageFailsWithItsText) {
    // Steps past m_other_id so that the id names nothing at all: with ids 1 and 2 it starts at 2
    // and moves on to 3.
    ResourceId absent = m_image_id + 1;
    while (absent == m_other_id) {
        ++absent;
    }
    struct Row {
        std::string_view what;
        ImageValue value;
        std::string error;
    };
    // A path and encoded bytes are refused rather than loaded or decoded, and an id of the wrong
    // kind gets the same text as an id that names nothing.
    const std::array rows{
        Row{"path", ImagePath{"/usr/share/icons/a.png"},
            "expected RGBA image data, found a file path"},
        Row{"bytes", EncodedImage{{137, 80, 78, 71}}, "expected RGBA image data, found raw bytes"},
        Row{"absent rid", ImageRid{absent},
            "The resource id " + std::to_string(absent) + " is invalid."},
        Row{"rid of another kind", ImageRid{m_other_id},
            "The resource id " + std::to_string(m_other_id) + " is invalid."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto image = image_from_value(row.value, m_table);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().message, row.error);
    }
}

TEST_F(ImageFromValue, AClosedImageIsNoLongerFound) {
    // Closing takes the id out of lookup, so the id that the first test resolves now fails exactly
    // like an absent one.
    ASSERT_TRUE(m_table.close(m_image_id));
    auto image = image_from_value(ImageRid{m_image_id}, m_table);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message,
              "The resource id " + std::to_string(m_image_id) + " is invalid.");
}

}  // namespace
}  // namespace pelorin::commands
