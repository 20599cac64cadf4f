/*
 * Finds the calling window by the label the invocation carries, and hands out its web view's
 * resource table together with the window, so the reference stays valid.
 */
#include "commands/caller.h"

namespace pelorin::commands {

std::shared_ptr<Window> calling_window(Application& app, const Invocation& call) {
    return app.find_window(call.caller.window_label);
}

Result<CallingWebviewResources> calling_webview_resources(Application& app,
                                                          const Invocation& call) {
    auto window = calling_window(app, call);
    if (!window) {
        return std::unexpected(Error{"webview not found"});
    }
    ResourceTable& table = window->webview_resources();
    return CallingWebviewResources{std::move(window), table};
}

}  // namespace pelorin::commands
