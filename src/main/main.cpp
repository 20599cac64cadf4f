#include <string>
#include <vector>

#include "build_token.h"
#include "desktop/xdg_dirs.h"
#include "launch/webview_library.h"

int main(int argc, char** argv) {
    // First, while the process has one thread and before GLib has read and kept any of
    // them: the program and everything it starts see only absolute XDG folders.
    pelorin::desktop::drop_invalid_base_directories();
    std::vector<std::string> args(argv, argv + argc);
    pelorin::run_app(std::move(args), PELORIN_BUILD_TOKEN);
}
