// Runs one opener operation of the program in this process's session, for tests that
// provide the session (bus, file manager, launchers) and look at what arrived.
//
//   desktop_open_probe reveal PATH...        reveal_in_file_manager
//   desktop_open_probe finished URL PATH     the finished stage of a download
//
// Prints "ok" or "error: <message>" and exits 0 or 1.
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/file_manager.h"
#include "shell/download_policy.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "reveal") == 0) {
        const std::vector<std::string> paths(argv + 2, argv + argc);
        const auto result = pelorin::desktop::reveal_in_file_manager(paths);
        if (!result) {
            std::printf("error: %s\n", result.error().message.c_str());
            return 1;
        }
        std::puts("ok");
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "finished") == 0) {
        // As after the user's own click; waits until the desktop has answered.
        bool done = false;
        pelorin::handle_finished_download(argv[2], std::string(argv[3]), true, true,
                                          [&done](const pelorin::Status&) { done = true; });
        while (!done) {
            g_main_context_iteration(nullptr, TRUE);
        }
        std::puts("ok");
        return 0;
    }
    std::fputs("usage: desktop_open_probe reveal PATH... | finished URL PATH\n", stderr);
    return 2;
}
