#include "launch/webview_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace pelorin {
namespace {

[[noreturn]] void cannot_load(const std::string& path, std::string_view reason) {
    fatal_stop(fmt::format("Pelorin could not start: cannot load the web view library {}: {}", path,
                           reason));
}

// The same, once the link registration may run: it ends first, so that the stop cuts
// neither the entry file nor the tools' work in half.
[[noreturn]] void cannot_load_after_start(const Launch& launch, const std::string& path,
                                          std::string_view reason) {
    if (launch.link_registration) {
        launch.link_registration->wait();
    }
    cannot_load(path, reason);
}

// Reads exactly `size` bytes at `offset`.
bool read_at(int fd, void* out, std::size_t size, off_t offset) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        ssize_t got = ::pread(fd, bytes, size, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// The loader maps the segments where the file's headers place them and trusts them: a
// file cut short is mapped past its end, and the first touch of the missing part kills
// the process with SIGBUS instead of failing the load. So the headers are checked
// against the file's size first.
Status check_library_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail("not a regular file");
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    ElfW(Ehdr) header{};
    if (!read_at(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return fail("not a shared object (no ELF header)");
    }
    if (header.e_phentsize != sizeof(ElfW(Phdr)) ||
        header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)) > size) {
        return fail("the file is cut short (program headers)");
    }
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!read_at(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)),
                 static_cast<off_t>(header.e_phoff))) {
        return fail("the file is cut short (program headers)");
    }
    for (const auto& segment : segments) {
        if (segment.p_type == PT_LOAD &&
            (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
            return fail("the file is cut short (a segment lies past its end)");
        }
    }
    return {};
}

bool is_build_token(std::string_view text) {
    return text.size() == kBuildTokenLength &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Why the library's token is not the program's. The bytes read may be anything (a
// library of an older layout exports code under the entry's name), so they are shown
// only when they are a token.
std::string another_build(std::string_view theirs, std::string_view ours) {
    if (is_build_token(theirs)) {
        return fmt::format("it comes from another build (build token {}, the program's {})", theirs,
                           ours);
    }
    return fmt::format("it comes from another build (no build token, the program's {})", ours);
}

}  // namespace

std::string webview_library_path() {
    // The program file itself, not argv[0]: a start through a link in PATH or a
    // relative name still finds the library of this very program.
    std::string program(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= program.size()) {
        return {};
    }
    program.resize(static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/') + 1) + kWebviewLibraryFile;
}

void run_webview_library(Launch launch, std::string_view build_token) {
    const std::string path = webview_library_path();
    if (path.empty()) {
        cannot_load(kWebviewLibraryFile, "the program file's own path cannot be read");
    }
    if (auto checked = check_library_file(path); !checked) {
        cannot_load(path, checked.error().message);
    }
    // This is the first instance: the desktop's tools register the link scheme while
    // the web engine loads, which takes longer than they do.
    launch.link_registration = OwnLinkRegistration::start(desktop::Environment::current(),
                                                          launch.context.config.product_name);
    // The library is the rest of this program and stays for the whole run. Local
    // symbols: its copies of the project's code never bind to the program's.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        cannot_load_after_start(launch, path, reason != nullptr ? reason : "unknown error");
    }
    const auto* entry =
        static_cast<const WebviewLibraryEntry*>(::dlsym(library, kWebviewEntryName));
    if (entry == nullptr) {
        const char* reason = ::dlerror();
        cannot_load_after_start(launch, path, reason != nullptr ? reason : "no entry");
    }
    const std::string_view theirs(entry->build_token,
                                  ::strnlen(entry->build_token, sizeof entry->build_token));
    if (theirs != build_token) {
        cannot_load_after_start(launch, path, another_build(theirs, build_token));
    }
    entry->run(&launch);
    // The entry runs the application to its end and ends the process itself.
    fatal_stop(fmt::format("Pelorin could not start: the web view library {} returned", path));
}

void run_app(std::vector<std::string> args, std::string_view build_token) {
    run_webview_library(run_program_launch_steps(std::move(args)), build_token);
}

}  // namespace pelorin
