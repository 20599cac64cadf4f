// The events the shell itself raises for its windows and web views ("shell://..."):
// creation, focus, size, position, scale, close, destruction, the desktop theme, and
// files dragged over or dropped on a web view. Main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.h"

namespace pelorin::bridge {

// Emits window-created and webview-created, and from then on the window's own events.
void watch_platform_events(Application& app, Window& window);

// The payloads, as the page API reads them.
nlohmann::json size_payload(int width, int height);
nlohmann::json position_payload(int x, int y);
nlohmann::json scale_change_payload(double scale_factor, int width, int height);
// Local file paths of a text/uri-list; other addresses are left out.
std::vector<std::string> paths_of_uri_list(const std::vector<std::string>& uris);
nlohmann::json drag_payload(const std::vector<std::string>* paths, int x, int y);

// "dark" when the GTK settings ask for a dark variant or name a dark theme, else "light".
std::string_view theme_of(bool prefer_dark, std::string_view theme_name);

}  // namespace pelorin::bridge
