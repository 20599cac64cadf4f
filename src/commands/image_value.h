// Images as pages hand them to the shell: the image set's resources, and the one JSON
// value by which menu and tray commands take an icon.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/resource_table.h"
#include "base/result.h"
#include "commands/args.h"

namespace pelorin::commands {

// An image a page made: the RGBA bytes exactly as sent (four bytes a pixel, row by row;
// their count is not checked against the size), with its width and height.
struct ImageResource : Resource {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// An icon argument: a file path, encoded image bytes, the resource id of an image of
// the calling web view, or pixels {"rgba", "width", "height"}.
struct ImagePath {
    std::string path;
};
struct EncodedImage {
    std::vector<std::uint8_t> bytes;
};
struct ImageRid {
    ResourceId rid = 0;
};
struct ImagePixels {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using ImageValue = std::variant<ImagePath, EncodedImage, ImageRid, ImagePixels>;

// Any other shape fails with a reason that says the data matched none of the four.
template <>
struct ArgDecoder<ImageValue> {
    static std::expected<ImageValue, std::string> decode(const nlohmann::json& value);
};

// The image the value stands for: a rid is looked up in the calling web view's table
// ("The resource id N is invalid."); pixels make a new image that no table holds; a
// path or bytes fail with "expected RGBA image data, found a file path" / "... raw
// bytes" (no image file format is decoded).
[[nodiscard]] Result<std::shared_ptr<const ImageResource>> image_from_value(
    const ImageValue& value, const ResourceTable& webview_resources);

}  // namespace pelorin::commands
