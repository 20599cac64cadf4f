#include "config/icon/default_window_icon.h"

// Made at build time from icons/default_window_icon.rgba, which
// tools/icon/generate_icon.py draws.
#include "default_window_icon_pixels.h"

namespace pelorin {

static_assert(kDefaultWindowIconPixels.size() ==
              RgbaImage::kBytesPerPixel * kDefaultWindowIconSide * kDefaultWindowIconSide);

RgbaImage default_window_icon() {
    return RgbaImage::borrowed(kDefaultWindowIconPixels, kDefaultWindowIconSide,
                               kDefaultWindowIconSide);
}

}  // namespace pelorin
