// The program's own 32 x 32 icon: a teal rounded square with a white "P". Windows
// made without an icon of their own show it, and the tray shows it.
#pragma once

#include <cstdint>

#include "config/icon/rgba_image.h"

namespace pelorin {

inline constexpr std::uint32_t kDefaultWindowIconSide = 32;

// Borrows the constant pixels: every call, and every copy of the result, refers to
// the same 4,096 bytes of read-only data.
[[nodiscard]] RgbaImage default_window_icon();

}  // namespace pelorin
