/*
 * Checks and stores RGBA pixel data. Both factories test the byte count against the size with
 * fits: borrowed treats a mismatch as fatal, while owned returns an error. pixels() gives one read
 * view whichever form is held.
 */
#include "config/icon/rgba_image.h"

#include "base/check.h"

namespace pelorin {
namespace {

// Compares without forming 4 x width x height, which can exceed 64 bits.
bool fits(std::size_t byte_count, std::uint32_t width, std::uint32_t height) {
    // For 32 x 32, 4,096 bytes leave no remainder and 4,096 / 4 = 1,024 = 32 x 32; 4,097 bytes
    // fail on the remainder.
    return byte_count % RgbaImage::kBytesPerPixel == 0 &&
           byte_count / RgbaImage::kBytesPerPixel ==
               static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}

}  // namespace

RgbaImage RgbaImage::borrowed(std::span<const std::uint8_t> pixels, std::uint32_t width,
                              std::uint32_t height) {
    PELORIN_CHECK(fits(pixels.size(), width, height),
                  "constant RGBA pixels do not match their image size");
    return RgbaImage(pixels, width, height);
}

Result<RgbaImage> RgbaImage::owned(std::vector<std::uint8_t> pixels, std::uint32_t width,
                                   std::uint32_t height) {
    if (!fits(pixels.size(), width, height)) {
        return failf("RGBA pixels of a {}x{} image must be 4 bytes a pixel, found {} bytes", width,
                     height, pixels.size());
    }
    return RgbaImage(std::move(pixels), width, height);
}

std::span<const std::uint8_t> RgbaImage::pixels() const {
    // The span over an owned vector stays valid only while this image lives.
    if (const auto* own = std::get_if<std::vector<std::uint8_t>>(&m_pixels)) {
        return *own;
    }
    return std::get<std::span<const std::uint8_t>>(m_pixels);
}

}  // namespace pelorin
