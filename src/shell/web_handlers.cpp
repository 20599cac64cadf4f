#include "shell/web_handlers.h"

#include "shell/download_policy.h"
#include "shell/navigation_policy.h"

namespace pelorin {

// Both handlers own a clone of the application handle, so the application outlives
// every web view that can still call them.
NavigationHandler make_navigation_handler(ApplicationHandle app) {
    return [app = std::move(app)](const url::Url& address) { return handle_navigation(address); };
}

DownloadHandler make_download_handler(ApplicationHandle app) {
    return [app = std::move(app)](Window&, DownloadReport& report) {
        if (report.stage == DownloadReport::Stage::Finished) {
            // Revealing waits for the file manager and opening for the launcher; a
            // desktop that never answers must not freeze the window meanwhile.
            app->tasks().spawn(
                [url = report.url, path = report.final_path, succeeded = report.succeeded] {
                    handle_finished_download(url, path, succeeded);
                });
        }
        return true;
    };
}

}  // namespace pelorin
