// The image set ("plugin:image|..."): images made from RGBA pixels, kept in the calling
// web view's resource table until closed or until the web view goes away. No image
// file format is decoded.
#pragma once

#include <string_view>

#include "app/plugin.h"
#include "commands/command_table.h"

namespace pelorin::commands {

// The answers of from_bytes and from_path, whatever the input.
inline constexpr std::string_view image_from_bytes_unsupported =
    "creating an image from encoded bytes needs the ICO or PNG image support, which this "
    "build does not include";
inline constexpr std::string_view image_from_path_unsupported =
    "creating an image from a file path needs the ICO or PNG image support, which this "
    "build does not include";

CommandTable make_image_commands();
Plugin make_image_command_set();

}  // namespace pelorin::commands
