// The page API scripts that give every page the global `__SHELL__` object.
#pragma once

#include <string_view>
#include <vector>

namespace pelorin {

struct PageApiScripts {
    // Installed in this order, each as a script of its own; constant data of the program.
    std::vector<std::string_view> scripts;
};

// The five scripts of the program, in their stored order: core (the object itself with
// its twelve namespaces), then the namespaces of the plug-ins start-at-login, links,
// notifications and opener, each of which needs the core script to have run first.
PageApiScripts page_api_scripts();

}  // namespace pelorin
