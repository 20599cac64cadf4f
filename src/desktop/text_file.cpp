#include "desktop/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pelorin::desktop {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closing can report a late write error (NFS, full disk).
    int close() {
        const int status = ::close(m_fd);
        m_fd = -1;
        return status;
    }

private:
    int m_fd;
};

std::unexpected<Error> errno_failure(int error) { return fail(std::strerror(error)); }

}  // namespace

Result<std::optional<std::string>> read_file(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>();
        }
        return errno_failure(errno);
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno_failure(errno);
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return std::optional<std::string>(std::move(contents));
}

Status write_file(const std::string& path, std::string_view contents) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        return errno_failure(errno);
    }
    while (!contents.empty()) {
        const ssize_t count = ::write(fd.get(), contents.data(), contents.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno_failure(errno);
        }
        contents.remove_prefix(static_cast<std::size_t>(count));
    }
    if (fd.close() != 0) {
        return errno_failure(errno);
    }
    return {};
}

Status create_folders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return fail(error.message());
    }
    return {};
}

bool path_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace pelorin::desktop
