#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/process_end.h"
#include "build_token.h"
#include "desktop/environment.h"
#include "desktop/xdg_dirs.h"
#include "launch/webview_library.h"

namespace {

// A process started with standard input, output or error closed ("2>&-") hands that
// number to the first descriptor it opens: the X connection, say, into which every
// warning meant for standard error would then be written, in this process and in the
// web engine's processes, which inherit it. So each closed one of the three is opened
// on /dev/null before the program opens anything. Should /dev/null be missing, the root
// folder takes the place: reads and writes on it fail, and nothing else can get the
// number.
void open_closed_standard_descriptors(int /*argc*/, char** /*argv*/, char** /*envp*/) noexcept {
    for (int standard = 0; standard <= 2; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // Descriptors are given lowest first, so this one gets `standard` itself.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) {
            opened = ::open("/", O_RDONLY | O_DIRECTORY);
        }
        if (opened >= 0 && opened != standard) {
            ::dup2(opened, standard);
            ::close(opened);
        }
    }
}

// The program's preinit array runs before the constructors of every library it links
// (GLib's and GTK's among them), so no descriptor of theirs can take a standard number.
using PreinitEntry = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"), gnu::used]] PreinitEntry open_standard_descriptors_first =
    &open_closed_standard_descriptors;

}  // namespace

int main(int argc, char** argv) {
    // First, while the process has one thread and before GLib has read and kept any of
    // them: the program and everything it starts see only absolute XDG folders.
    pelorin::desktop::drop_invalid_base_directories();
    // Likewise HOME: an empty or relative one gives way to the password database's home.
    if (auto settled = pelorin::desktop::settle_home_directory(); !settled) {
        pelorin::fatal_stop("Pelorin could not start: " + settled.error().message);
    }
    std::vector<std::string> args(argv, argv + argc);
    pelorin::run_app(std::move(args), PELORIN_BUILD_TOKEN);
}
