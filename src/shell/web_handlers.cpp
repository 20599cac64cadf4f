#include "shell/web_handlers.h"

namespace pelorin {

NavigationHandler make_navigation_handler(ApplicationHandle) {
    return [](const url::Url&) { return true; };
}

DownloadHandler make_download_handler(ApplicationHandle) {
    return [](Window&, DownloadReport&) { return true; };
}

std::optional<std::string> choose_download_destination(std::string_view) { return std::nullopt; }

}  // namespace pelorin
