// The initialisation scripts every page of a web view receives at document start, in
// order: the message-handler shim, the bridge root, the transport, the metadata, the
// core bridge script, the page scripts of the plug-ins and command sets in registration
// order, and the page API scripts.
#pragma once

#include <string>
#include <vector>

#include "app/application.h"

namespace pelorin::bridge {

struct InitScript {
    std::string source;
    bool top_frame_only = true;
};

std::vector<InitScript> initialization_scripts(Application& app, const Window& window);

// Adds them to the window's web view. Main thread.
void install_initialization_scripts(Application& app, Window& window);

}  // namespace pelorin::bridge
