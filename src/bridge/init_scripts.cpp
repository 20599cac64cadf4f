/*
 * Builds the document-start scripts for a window's web view in a fixed order and adds each one to
 * the web view's user content manager.
 */
#include "bridge/init_scripts.h"

#include <webkit2/webkit2.h>

#include "protocol/page_scripts.h"

namespace pelorin::bridge {

std::vector<InitScript> initialization_scripts(Application& app, const Window& window) {
    std::vector<InitScript> scripts;
    scripts.push_back({std::string(message_handler_shim_script())});
    scripts.push_back({std::string(bridge_root_script())});
    scripts.push_back({app.bridge_transport_script()});
    scripts.push_back({metadata_script(window.label(), window.webview_label())});
    scripts.push_back({core_bridge_script(app.config().app.freeze_prototype)});
    // Each plug-in script is wrapped in its own function, so its top-level declarations stay
    // local; only these set their own frame scope, and all others keep InitScript's default of top
    // frame only.
    for (const PageScript& page_script : app.plugins().page_scripts()) {
        scripts.push_back(
            {"(function () { " + page_script.source + " })();", page_script.main_frame_only});
    }
    // The page API scripts are optional; when there are none, nothing more is added.
    if (const auto& api = app.context().page_api_scripts) {
        for (std::string_view script : api->scripts) {
            scripts.push_back({std::string(script)});
        }
    }
    return scripts;
}

void install_initialization_scripts(Application& app, Window& window) {
    WebKitUserContentManager* manager = window.content_manager();
    for (const InitScript& script : initialization_scripts(app, window)) {
        // Every script runs at document start; top_frame_only chooses between the top frame and
        // all frames.
        WebKitUserScript* user_script =
            webkit_user_script_new(script.source.c_str(),
                                   script.top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                         : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, user_script);
        // The manager keeps the script after it is added, so dropping the reference from
        // webkit_user_script_new here leaves the manager as its holder.
        webkit_user_script_unref(user_script);
    }
}

}  // namespace pelorin::bridge
