// The desktop's colour scheme as the desktop portal tells it: the setting
// "org.freedesktop.appearance" "color-scheme" read with org.freedesktop.portal.Settings.Read
// on org.freedesktop.portal.Desktop, over a session-bus connection opened for this one
// query. Asked without blocking: the answer arrives in the calling thread's
// thread-default main context, so the window keeps answering input while a slow portal
// is asked.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace pelorin::desktop {

inline constexpr std::chrono::milliseconds portal_theme_time_limit{5000};

// True for dark: the reply's innermost value (the setting comes as a variant inside a
// variant) is an unsigned 32-bit 1. Any failure (no bus, no portal, an error reply, a
// value of another type, no answer within `limit`) gives false. `done` runs exactly
// once, never inline.
void read_portal_prefers_dark(std::string bus_address, std::chrono::milliseconds limit,
                              std::function<void(bool dark)> done);

}  // namespace pelorin::desktop
