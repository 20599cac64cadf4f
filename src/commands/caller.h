// The window and web view that sent a page call, for sets that keep the call's
// resources in the calling web view's table (images, menus).
#pragma once

#include <memory>

#include "app/application.h"
#include "app/invocation.h"
#include "app/resource_table.h"
#include "base/result.h"

namespace pelorin::commands {

// The window whose web view sent the call; null when it has gone away since.
std::shared_ptr<Window> calling_window(Application& app, const Invocation& call);

// The resource table of the web view that sent the call; "webview not found" when that
// web view has gone away since. The window is returned with it: it keeps the table alive.
struct CallingWebviewResources {
    std::shared_ptr<Window> window;
    ResourceTable& table;
};
[[nodiscard]] Result<CallingWebviewResources> calling_webview_resources(Application& app,
                                                                        const Invocation& call);

}  // namespace pelorin::commands
