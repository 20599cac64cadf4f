#include "desktop/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
        if (m_fd < 0) {
            return 0;
        }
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

namespace {

// Writes all of `contents`; 0 or the errno of the failed write.
int write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t count = ::write(fd, contents.data(), contents.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        contents.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The path after its symbolic links, the last one possibly dangling: a link to
// mimeapps.list that a user keeps with their own files must stay a link, so the file
// it leads to is the one replaced.
Result<std::string> follow_links(std::string path) {
    // As many links as the system itself follows in one path.
    for (int followed = 0; followed < 40; ++followed) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return errno_failure(errno);
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : folder_of(path) + "/" + target;
    }
    return errno_failure(ELOOP);
}

// The new files beside a file are named "." + its name + ".new-" + eight lower-case hex
// digits. The name starts with a dot and does not end in the file's own extension, so
// that a file left by a crash counts as no desktop entry and is hidden in listings.
constexpr std::string_view kNewMark = ".new-";
constexpr std::size_t kNewDigits = 8;

bool is_new_file_of(std::string_view candidate, std::string_view name) {
    if (candidate.size() != 1 + name.size() + kNewMark.size() + kNewDigits ||
        !candidate.starts_with('.') || candidate.substr(1, name.size()) != name ||
        candidate.substr(1 + name.size(), kNewMark.size()) != kNewMark) {
        return false;
    }
    const std::string_view digits = candidate.substr(candidate.size() - kNewDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return g_ascii_isdigit(c) || (c >= 'a' && c <= 'f'); });
}

// A writer holds an exclusive lock on its new file from just after creating it until
// the file has its final name, and the system lets go of the lock when the writer's
// process ends. A new file whose lock can be taken is therefore one that a writer
// killed half-way left behind (the next write removes it); one whose writer still runs
// stays locked. Returns whether the file at `fd` still has its name: a writer that
// finds its file removed before it held the lock starts again with another.
bool hold_new_file(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // No locks on this file system: nothing is removed there either.
            return true;
        }
    }
    struct stat info {};
    return ::fstat(fd, &info) != 0 || info.st_nlink > 0;
}

// Removes what writers of `path` killed half-way left beside it: regular files of the
// new-file pattern, owned by this user, that no writer holds. Best effort: what cannot
// be removed stays, as before.
void remove_left_over_new_files(const std::string& folder, std::string_view name) {
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    const int folder_fd = ::dirfd(listing);
    while (const dirent* item = ::readdir(listing)) {
        if (!is_new_file_of(item->d_name, name)) {
            continue;
        }
        FileDescriptor fd(
            ::openat(folder_fd, item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Still the file that was locked, not one that took its name meanwhile.
        struct stat named {};
        if (::fstatat(folder_fd, item->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
            ::unlinkat(folder_fd, item->d_name, 0);
        }
    }
    ::closedir(listing);
}

// Creates a new file beside `path` that no one else has, with permissions 0666 before
// the umask, and holds its lock.
int create_beside(const std::string& path, std::string& new_path) {
    const std::string folder = folder_of(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    remove_left_over_new_files(folder, name);
    for (int attempt = 0;; ++attempt) {
        new_path = fmt::format("{}/.{}{}{:08x}", folder, name, kNewMark, g_random_int());
        const int fd = ::open(new_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 && !hold_new_file(fd)) {
            ::close(fd);
        } else if (fd >= 0 || errno != EEXIST || attempt == 100) {
            return fd;
        }
        if (attempt == 100) {
            errno = EEXIST;
            return -1;
        }
    }
}

}  // namespace

Status write_file(const std::string& path, std::string_view contents) {
    auto target = follow_links(path);
    if (!target) {
        return std::unexpected(target.error());
    }
    struct stat old {};
    const bool replacing = ::stat(target->c_str(), &old) == 0;
    if (replacing) {
        // What an in-place write would have refused stays refused.
        if (S_ISDIR(old.st_mode)) {
            return errno_failure(EISDIR);
        }
        if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) {
            return errno_failure(errno);
        }
    }

    std::string new_path;
    FileDescriptor fd(create_beside(*target, new_path));
    if (fd.get() < 0) {
        return errno_failure(errno);
    }
    int error = write_all(fd.get(), contents);
    if (error == 0 && replacing && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
        error = errno;
    }
    // On the disk before the rename: otherwise a crash just after it can leave the
    // name pointing at an empty file.
    if (error == 0 && ::fsync(fd.get()) != 0) {
        error = errno;
    }
    // Closing can report a late write error (NFS). A second descriptor keeps the lock
    // until the new file has its final name.
    FileDescriptor holder(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (fd.close() != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(new_path.c_str(), target->c_str()) != 0) {
        error = errno;
    }
    holder.close();
    if (error != 0) {
        ::unlink(new_path.c_str());
        return errno_failure(error);
    }
    // The rename itself reaches the disk with the folder; the new contents are there
    // already, so a failure here loses nothing.
    FileDescriptor folder(::open(folder_of(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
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
