// A picture as menus show it: scaled once to the height of a line of menu text, and
// shared by every entry and every view that shows it. A page may give one large image
// to any number of entries: each holds this small picture, never the image.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <span>

#include "base/glib_ptr.h"
#include "base/result.h"

namespace pelorin {

class MenuPicture {
public:
    // Menu pictures are shown at the size of a line of text.
    static constexpr std::uint32_t kSize = 16;

    // The picture of straight RGBA pixels (four bytes a pixel, row by row), scaled
    // down to fit kSize x kSize keeping its shape; a smaller one keeps its size. Null
    // for an empty image; fails unless there are exactly 4 x width x height bytes.
    // Reads the pixels once and keeps none of them.
    [[nodiscard]] static Result<std::shared_ptr<const MenuPicture>> scaled(
        std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

    GdkPixbuf* pixbuf() const { return m_pixbuf.get(); }
    int width() const { return gdk_pixbuf_get_width(m_pixbuf.get()); }
    int height() const { return gdk_pixbuf_get_height(m_pixbuf.get()); }

private:
    explicit MenuPicture(GObjectPtr<GdkPixbuf> pixbuf) : m_pixbuf(std::move(pixbuf)) {}

    GObjectPtr<GdkPixbuf> m_pixbuf;
};

}  // namespace pelorin
