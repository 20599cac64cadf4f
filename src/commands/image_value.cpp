/*
 * Turns an ImageValue into an image through a visitor with one case per alternative. Only a rid
 * (looked up in the given table) and raw pixels give an image. A path or encoded bytes always
 * fail.
 */
#include "commands/image_value.h"

namespace pelorin::commands {

Result<std::shared_ptr<const ImageResource>> image_from_value(
    const ImageValue& value, const ResourceTable& webview_resources) {
    struct Visitor {
        const ResourceTable& table;

        Result<std::shared_ptr<const ImageResource>> operator()(const ImagePath&) const {
            return std::unexpected(Error{"expected RGBA image data, found a file path"});
        }
        Result<std::shared_ptr<const ImageResource>> operator()(const EncodedImage&) const {
            return std::unexpected(Error{"expected RGBA image data, found raw bytes"});
        }
        Result<std::shared_ptr<const ImageResource>> operator()(const ImageRid& id) const {
            // The table holds the image as mutable, and the result type views it as const.
            std::shared_ptr<const ImageResource> image = table.get<ImageResource>(id.rid);
            if (!image) {
                return std::unexpected(invalid_resource_id(id.rid));
            }
            return image;
        }
        Result<std::shared_ptr<const ImageResource>> operator()(const ImagePixels& pixels) const {
            // Each call makes a fresh image that no table holds. Its cached menu and about
            // pictures therefore live only as long as whatever keeps this pointer.
            auto image = std::make_shared<ImageResource>();
            image->rgba = pixels.rgba;
            image->width = pixels.width;
            image->height = pixels.height;
            return image;
        }
    };
    return std::visit(Visitor{webview_resources}, value);
}

}  // namespace pelorin::commands
