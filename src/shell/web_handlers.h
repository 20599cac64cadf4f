// The main window's navigation and download handlers: the policy decisions, and the
// hand-over of everything else to the desktop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/application.h"

namespace pelorin {

// Lets internal addresses load; hands every other one to the browser and cancels it.
NavigationHandler make_navigation_handler(ApplicationHandle app);

// Lets every download run; a finished one is opened, or revealed in the file manager.
DownloadHandler make_download_handler(ApplicationHandle app);

// The destination of a download in the user's download folder.
std::optional<std::string> choose_download_destination(std::string_view suggested_name);

}  // namespace pelorin
