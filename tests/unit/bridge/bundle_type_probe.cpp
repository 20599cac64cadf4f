// Prints what the bundle_type command answers for this program file.
#include <cstdio>

#include "commands/app_commands.h"

int main() {
    auto type =
        pelorin::commands::bundle_type_from_marker(pelorin::commands::read_bundle_type_marker());
    std::printf("%s\n", type ? type->c_str() : "null");
    return 0;
}
