// Just enough of a PNG reader for the bundle icons: 8-bit RGBA, not interlaced,
// any row filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace pelorin::test {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    std::uint8_t interlace = 0;
};

struct PngImage {
    PngHeader header;
    std::vector<std::uint8_t> rgba;
};

[[nodiscard]] Result<std::vector<std::uint8_t>> read_file(const std::string& path);
[[nodiscard]] Result<PngHeader> read_png_header(const std::vector<std::uint8_t>& file);
[[nodiscard]] Result<PngImage> decode_rgba_png(const std::vector<std::uint8_t>& file);

}  // namespace pelorin::test
