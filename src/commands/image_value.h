// Images as pages hand them to the shell: the image set's resources, and the image an
// icon argument (read by command_args/image_value.h) stands for.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/resource_table.h"
#include "base/result.h"
#include "command_args/image_value.h"
#include "config/icon/rgba_image.h"

namespace pelorin {
class MenuPicture;
}

namespace pelorin::commands {

// An image a page made: the RGBA bytes exactly as sent (four bytes a pixel, row by row;
// their count is not checked against the size), with its width and height.
struct ImageResource : Resource {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The image as menus show it, made the first time a menu entry is given it and
    // shared by every entry given it since (the image never changes).
    mutable std::shared_ptr<const MenuPicture> menu_picture;
    // The image as an about box shows it, made and shared likewise.
    mutable std::shared_ptr<const RgbaImage> about_picture;
};

// The image the value stands for: a rid is looked up in the calling web view's table
// ("The resource id N is invalid."); pixels make a new image that no table holds; a
// path or bytes fail with "expected RGBA image data, found a file path" / "... raw
// bytes" (no image file format is decoded).
[[nodiscard]] Result<std::shared_ptr<const ImageResource>> image_from_value(
    const ImageValue& value, const ResourceTable& webview_resources);

}  // namespace pelorin::commands
