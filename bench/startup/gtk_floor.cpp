// The floor of start-up: a program that only initialises GTK and runs one main-loop
// iteration, then prints the monotonic time at which it got there.
#include <gtk/gtk.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        return 1;
    }
    g_idle_add(
        [](gpointer) -> gboolean {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("ready %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    return 0;
}
