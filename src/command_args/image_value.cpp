#include "command_args/image_value.h"

#include <optional>

namespace pelorin::commands {
namespace {

constexpr std::string_view no_shape_reason =
    "data did not match any accepted image shape (a file path, an array of encoded image "
    "bytes, an image resource id, or an object with rgba, width and height)";

// The shapes are tried in this order, and a value is the first that fits whole: a
// number that does not fit 32 bits, or an array holding something other than bytes,
// matches nothing rather than being cut down to fit.
std::optional<std::vector<std::uint8_t>> byte_array(const nlohmann::json& value) {
    auto bytes = ArgDecoder<std::vector<std::uint8_t>>::decode(value);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<std::uint32_t> u32_member(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    auto number = ArgDecoder<std::uint32_t>::decode(*found);
    return number ? std::optional(*number) : std::nullopt;
}

std::optional<ImagePixels> pixels(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    auto rgba = value.find("rgba");
    if (rgba == value.end()) {
        return std::nullopt;
    }
    auto bytes = byte_array(*rgba);
    auto width = u32_member(value, "width");
    auto height = u32_member(value, "height");
    if (!bytes || !width || !height) {
        return std::nullopt;
    }
    return ImagePixels{std::move(*bytes), *width, *height};
}

}  // namespace

std::expected<ImageValue, std::string> ArgDecoder<ImageValue>::decode(const nlohmann::json& value) {
    if (value.is_string()) {
        return ImagePath{value.get<std::string>()};
    }
    if (auto bytes = byte_array(value)) {
        return EncodedImage{std::move(*bytes)};
    }
    if (auto rid = ArgDecoder<std::uint32_t>::decode(value)) {
        return ImageRid{*rid};
    }
    if (auto image = pixels(value)) {
        return std::move(*image);
    }
    return std::unexpected(std::string(no_shape_reason));
}

}  // namespace pelorin::commands
