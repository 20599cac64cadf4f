/*
 * Checks how an image argument is decoded into ImageValue, a variant with four shapes. A string is
 * a path, an array of bytes is an encoded image, a whole number within u32 is a resource id, and
 * an object with rgba, width and height is raw pixels. Any JSON value that does not wholly fit one
 * of these shapes yields a single fixed error listing all four, reported through CommandArgs with
 * the usual argument and command prefix.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "command_args/image_value.h"

namespace pelorin::commands {
namespace {

// A call as the bridge hands it to a set, as far as the reader looks at it.
struct Call {
    // Only the fields CommandArgs reads; raw_body is never set here, so reads go to args.
    std::string command;
    nlohmann::json args;
    std::optional<std::vector<std::uint8_t>> raw_body;
};

using Bytes = std::vector<std::uint8_t>;

TEST(ImageValue, EachShapeIsReadAsWhatItStandsFor) {
    struct Row {
        std::string_view json;
        ImageValue expected;
    };
    // An empty string and an empty array still count as their shapes. 0 and 4294967295 mark both
    // ends of the resource id range.
    const std::array rows{
        Row{R"("icons/tray.png")", ImagePath{"icons/tray.png"}},
        Row{R"("")", ImagePath{""}},
        Row{R"([137, 80, 78, 71])", EncodedImage{{137, 80, 78, 71}}},
        Row{R"([])", EncodedImage{{}}},
        Row{R"(0)", ImageRid{0}},
        Row{R"(4294967295)", ImageRid{4294967295u}},
        Row{R"({"rgba": [1, 2, 3, 4], "width": 1, "height": 1})", ImagePixels{{1, 2, 3, 4}, 1, 1}},
        // The byte count is not checked against the size.
        Row{R"({"rgba": [1, 2, 3], "width": 10, "height": 10})", ImagePixels{{1, 2, 3}, 10, 10}},
        // Members beyond the three are ignored.
        Row{R"({"rgba": [], "width": 0, "height": 0, "scale": 2})", ImagePixels{{}, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        auto decoded = ArgDecoder<ImageValue>::decode(nlohmann::json::parse(row.json));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        // Checking the variant index first confirms the shape, so std::get inside the visitor
        // cannot throw.
        ASSERT_EQ(decoded->index(), row.expected.index());
        // The visitor takes T from the expected value and compares that shape's fields; the final
        // else branch is ImagePixels.
        std::visit(
            [&](const auto& expected) {
                using T = std::decay_t<decltype(expected)>;
                const T& got = std::get<T>(*decoded);
                if constexpr (std::is_same_v<T, ImagePath>) {
                    EXPECT_EQ(got.path, expected.path);
                } else if constexpr (std::is_same_v<T, EncodedImage>) {
                    EXPECT_EQ(got.bytes, expected.bytes);
                } else if constexpr (std::is_same_v<T, ImageRid>) {
                    EXPECT_EQ(got.rid, expected.rid);
                } else {
                    EXPECT_EQ(got.rgba, expected.rgba);
                    EXPECT_EQ(got.width, expected.width);
                    EXPECT_EQ(got.height, expected.height);
                }
            },
            row.expected);
    }
}

// Nothing is cut down to fit: a value that is not whole in one shape is in none.
TEST(ImageValue, AnyOtherShapeIsTheArgumentError) {
    // Each row just misses one shape. -1 and 4294967296 are outside u32. 256 and -1 inside an
    // array are not bytes. 1.5 is not whole. The objects lack a member, have a negative width or
    // hold rgba as a string.
    constexpr std::array<std::string_view, 14> rows{
        "null",
        "true",
        "1.5",
        "-1",
        "4294967296",
        "[256]",
        "[-1]",
        R"([1, "a"])",
        "[1.5]",
        "{}",
        R"({"rgba": [1, 2, 3, 4], "width": 1})",
        R"({"width": 1, "height": 1})",
        R"({"rgba": [1, 2, 3, 4], "width": -1, "height": 1})",
        R"({"rgba": "abcd", "width": 1, "height": 1})",
    };
    for (std::string_view json : rows) {
        SCOPED_TRACE(json);
        Call call;
        call.command = "set_icon";
        // The value is wrapped as the "icon" member of a set_icon call, so the full message from
        // CommandArgs, prefix included, is checked.
        call.args = nlohmann::json::object({{"icon", nlohmann::json::parse(json)}});
        auto value = CommandArgs(call).required<ImageValue>("icon");
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().message,
                  "invalid args `icon` for command `set_icon`: data did not match any accepted "
                  "image shape (a file path, an array of encoded image bytes, an image resource "
                  "id, or an object with rgba, width and height)");
    }
}

}  // namespace
}  // namespace pelorin::commands
