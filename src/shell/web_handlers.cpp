#include "shell/web_handlers.h"

#include "shell/download_policy.h"
#include "shell/navigation_policy.h"

namespace pelorin {

// Both handlers own a clone of the application handle, so the application outlives
// every web view that can still call them.
NavigationHandler make_navigation_handler(ApplicationHandle app) {
    return [app = std::move(app)](const url::Url& address, bool user_gesture) {
        return handle_navigation(address, user_gesture);
    };
}

DownloadHandler make_download_handler(ApplicationHandle app) {
    return [app = std::move(app)](Window&, DownloadReport& report) {
        if (report.stage == DownloadReport::Stage::Finished) {
            handle_finished_download(report.url, report.final_path, report.succeeded,
                                     report.user_gesture);
        }
        return true;
    };
}

}  // namespace pelorin
