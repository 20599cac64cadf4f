// The main window's navigation and download handlers: the policy decisions, and the
// hand-over of everything else to the desktop.
#pragma once

#include "app/application.h"

namespace pelorin {

// Lets internal addresses load; hands every other one to the browser and cancels it.
NavigationHandler make_navigation_handler(ApplicationHandle app);

// Lets every download run; a finished one is opened, or revealed in the file manager.
DownloadHandler make_download_handler(ApplicationHandle app);

}  // namespace pelorin
