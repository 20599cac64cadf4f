/*
 * Makes a MenuPicture from raw RGBA bytes. It checks the byte count and the size limits, wraps the
 * caller's bytes in a temporary pixbuf without copying them, then makes a pixbuf of its own,
 * scaled or copied, so nothing refers to the caller's buffer after the call.
 */
#include "app/menu/menu_picture.h"

#include <algorithm>

namespace pelorin {

Result<std::shared_ptr<const MenuPicture>> MenuPicture::scaled(std::span<const std::uint8_t> rgba,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
    // The product is taken in 64 bits so it cannot wrap: 65536 x 65536 x 4 is 2^34 bytes.
    const auto expected = std::uint64_t{width} * height * 4;
    if (rgba.size() != expected) {
        return failf("RGBA pixels of a {}x{} image must be 4 bytes a pixel, found {} bytes", width,
                     height, rgba.size());
    }
    // Checked after the byte count, so a 0 x N image with no bytes gives null and a 0 x N image
    // with bytes fails.
    if (width == 0 || height == 0) {
        return std::shared_ptr<const MenuPicture>();
    }
    // GdkPixbuf takes sides and row strides as int.
    constexpr std::uint64_t kIntMax = 0x7fffffff;
    if (std::uint64_t{width} * 4 > kIntMax || height > kIntMax) {
        return failf("an image of {}x{} pixels is too large for a menu picture", width, height);
    }
    // The page's pixels are only read: the scaled picture is a new one.
    GObjectPtr<GdkPixbuf> source(gdk_pixbuf_new_from_data(
        rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width), static_cast<int>(height),
        static_cast<int>(width * 4), nullptr, nullptr));
    if (!source) {
        return fail("the menu picture could not be made");
    }
    GObjectPtr<GdkPixbuf> shown;
    if (width > kSize || height > kSize) {
        // Worked example: 64 x 32 gives scale 0.25 and 16 x 8. For 1000 x 1 the height would be 0,
        // so max raises it to 1, giving 16 x 1.
        const double scale = static_cast<double>(kSize) / std::max(width, height);
        const int scaled_width = std::max(1, static_cast<int>(width * scale));
        const int scaled_height = std::max(1, static_cast<int>(height * scale));
        shown.reset(gdk_pixbuf_scale_simple(source.get(), scaled_width, scaled_height,
                                            GDK_INTERP_BILINEAR));
    } else {
        // The source only points at the caller's bytes, so even an image that needs no scaling is
        // copied.
        shown.reset(gdk_pixbuf_copy(source.get()));
    }
    if (!shown) {
        return fail("the menu picture could not be made");
    }
    return std::shared_ptr<const MenuPicture>(new MenuPicture(std::move(shown)));
}

}  // namespace pelorin
