// The floor of start-up: initialise GTK, let the main loop report that it is ready
// once, print the time since exec, end. Nothing else is done, so a program's start-up
// can be compared with the least any GTK program costs.
//
//   pelorin-floor-gtk        prints "ready ms=<milliseconds since exec>", status 0
//                            (status 1 and a message when GTK cannot start)
#include <gtk/gtk.h>

#include <cstdio>

#include "exec_clock.h"

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("cannot initialise GTK (no display?)\n", stderr);
        return 1;
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer) -> gboolean {
            std::printf("ready ms=%.3f\n", pelorin::floor::ms_since_exec());
            std::fflush(stdout);
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    gtk_main();
    return 0;
}
