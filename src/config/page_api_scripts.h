// The page API scripts that give every page the global `__SHELL__` object.
#pragma once

#include <string_view>
#include <vector>

namespace pelorin {

struct PageApiScripts {
    // Installed in this order, each as a script of its own; constant data of the program.
    std::vector<std::string_view> scripts;
};

}  // namespace pelorin
