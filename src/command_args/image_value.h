// The one JSON value by which menu and tray commands take an icon: a file path, encoded
// image bytes, the resource id of an image of the calling web view, or pixels
// {"rgba", "width", "height"}. Only read here; the command sets turn it into an image.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_args/args.h"

namespace pelorin::commands {

struct ImagePath {
    std::string path;
};
struct EncodedImage {
    std::vector<std::uint8_t> bytes;
};
struct ImageRid {
    std::uint32_t rid = 0;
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

}  // namespace pelorin::commands
