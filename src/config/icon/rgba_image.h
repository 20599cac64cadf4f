// A picture as 8-bit straight RGBA pixels: four bytes a pixel (red, green, blue,
// alpha; colour not multiplied by alpha), rows from top to bottom, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace pelorin {

// The pixels are either owned or borrowed from data that lives as long as the
// program (constant data). A copy of an owning image copies the pixels; a copy of
// a borrowing one borrows the same data, so passing the compiled-in icon around
// never duplicates it. Immutable once made, so any thread may read it.
class RgbaImage {
public:
    static constexpr std::size_t kBytesPerPixel = 4;

    // Borrows pixels that outlive every copy of the image. Their size is part of
    // the program, so a mismatch is a programmer error and stops the program.
    [[nodiscard]] static RgbaImage borrowed(std::span<const std::uint8_t> pixels,
                                            std::uint32_t width, std::uint32_t height);

    // Takes ownership of pixels from outside; fails unless there are exactly
    // 4 x width x height bytes.
    [[nodiscard]] static Result<RgbaImage> owned(std::vector<std::uint8_t> pixels,
                                                 std::uint32_t width, std::uint32_t height);

    [[nodiscard]] std::uint32_t width() const { return m_width; }
    [[nodiscard]] std::uint32_t height() const { return m_height; }
    [[nodiscard]] std::span<const std::uint8_t> pixels() const;

private:
    using Pixels = std::variant<std::vector<std::uint8_t>, std::span<const std::uint8_t>>;

    RgbaImage(Pixels pixels, std::uint32_t width, std::uint32_t height)
        : m_pixels(std::move(pixels)), m_width(width), m_height(height) {}

    Pixels m_pixels;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

}  // namespace pelorin
