/*
 * Creates the private folder a tray keeps its icon pictures in and writes those pictures as PNG
 * files. create_tray_folder takes the base from tray_base_folder, creates and resolves it, opens
 * it without following a link and checks its owner; a base that fails the check is swapped for the
 * one private_base makes beside it. It then creates a numbered 0700 folder relative to the base's
 * descriptor. The returned TrayFolder keeps that folder's descriptor open, so write_png_at can
 * create files with openat relative to it. One atomic counter feeds both tray identifiers and
 * folder numbers.
 */
#include "app/menu/tray_files.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/glib_error.h"

namespace pelorin {

namespace {

// fetch_add returns the old value, so the first number handed out is 1; being atomic, it may be
// drawn from any thread.
std::atomic<std::uint64_t> g_tray_counter{1};

std::string errno_text(int error) { return std::strerror(error); }

// Opens a folder without following a link in its last component.
int open_folder_nofollow(int at, const char* name) {
    // O_NOFOLLOW with O_DIRECTORY makes the open fail when the last component is a symbolic link;
    // O_CLOEXEC keeps the descriptor out of spawned programs.
    return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the open folder is a folder of this user's.
bool is_ours(int fd) {
    // fstat on the descriptor checks the very folder that was opened, not whatever the path names
    // later.
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// A folder only we may enter, beside the shared base: "<prefix>-<uid>" when that is
// (or can be made) ours, else a fresh one with a random name.
Result<TrayFolder> private_base(const std::filesystem::path& parent) {
    // For example, with effective uid 1000 this is "<parent>/trayicon-1000".
    std::filesystem::path named = parent / fmt::format("{}-{}", kTrayFilePrefix, geteuid());
    // EEXIST still goes on to the checks, so a folder left by an earlier run is reused when it
    // passes them.
    if (mkdir(named.c_str(), 0700) == 0 || errno == EEXIST) {
        FolderHandle handle(open_folder_nofollow(AT_FDCWD, named.c_str()));
        // fchmod narrows an existing folder of ours back to 0700; if any check fails, a
        // random-named folder is made instead.
        if (handle.fd() >= 0 && is_ours(handle.fd()) && fchmod(handle.fd(), 0700) == 0) {
            return TrayFolder{named, std::move(handle)};
        }
    }
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700, never reusing
    // an existing name.
    std::string pattern = (parent / fmt::format("{}-XXXXXX", kTrayFilePrefix)).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return failf("failed to create folder {}: {}", pattern, errno_text(errno));
    }
    FolderHandle handle(open_folder_nofollow(AT_FDCWD, pattern.c_str()));
    if (handle.fd() < 0) {
        return failf("failed to open folder {}: {}", pattern, errno_text(errno));
    }
    return TrayFolder{pattern, std::move(handle)};
}

}  // namespace

// -1 marks no descriptor, so default-made and moved-from handles close nothing.
FolderHandle::~FolderHandle() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    // Without the self check, a self-assignment would close the descriptor it then keeps.
    if (this != &other) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::uint64_t next_tray_number() { return g_tray_counter.fetch_add(1); }

// For example, pid 4242 with counter value 7 gives "4242-7".
std::string next_tray_id() { return fmt::format("{}-{}", getpid(), next_tray_number()); }

std::filesystem::path tray_base_folder(const EnvReader& read_env_var) {
    std::filesystem::path base;
    // The runtime folder must also be absolute; TMPDIR is taken whenever it is set and not empty.
    if (auto runtime = read_env_var("XDG_RUNTIME_DIR");
        runtime && !runtime->empty() && runtime->front() == '/') {
        base = *runtime;
    } else if (auto tmp = read_env_var("TMPDIR"); tmp && !tmp->empty()) {
        base = *tmp;
    } else {
        base = "/tmp";
    }
    // For example, XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/trayicon.
    return base / std::string(kTrayFilePrefix);
}

Result<TrayFolder> create_tray_folder(const EnvReader& read_env_var) {
    std::filesystem::path base = tray_base_folder(read_env_var);
    std::error_code error;
    // create_directories makes each missing folder with 0777, narrowed by the umask.
    std::filesystem::create_directories(base, error);
    if (error) {
        return failf("failed to create folder {}: {}", base.string(), error.message());
    }
    // canonical resolves links, so the stored path names the real folder.
    std::filesystem::path resolved = std::filesystem::canonical(base, error);
    if (error) {
        return failf("failed to resolve folder {}: {}", base.string(), error.message());
    }
    // The base may have been made by another user of the machine, or be a link that
    // another user placed: then it is not used at all.
    TrayFolder base_folder{resolved, FolderHandle(open_folder_nofollow(AT_FDCWD, base.c_str()))};
    if (base_folder.handle.fd() < 0 || !is_ours(base_folder.handle.fd())) {
        // The replacement sits in the base's parent, e.g. /tmp/trayicon-1000 when /tmp/trayicon
        // belongs to another user.
        auto own = private_base(base.parent_path());
        if (!own) {
            return std::unexpected(own.error());
        }
        base_folder = std::move(*own);
    }
    for (int attempt = 0; attempt < kTrayFolderAttempts; ++attempt) {
        // Each attempt draws a fresh counter number; since tray identifiers draw from the same
        // counter, folder numbers may skip values.
        std::string name = fmt::format("{}-{}-{}", kTrayFilePrefix, getpid(), next_tray_number());
        std::filesystem::path folder = base_folder.path / name;
        // Created relative to the checked descriptor, so renaming the base path afterwards cannot
        // redirect the new folder.
        if (mkdirat(base_folder.handle.fd(), name.c_str(), 0700) != 0) {
            int saved = errno;
            // A folder left by an earlier process with the same id: take the next number.
            if (saved == EEXIST) {
                continue;
            }
            return failf("failed to create folder {}: {}", folder.string(), errno_text(saved));
        }
        FolderHandle handle(open_folder_nofollow(base_folder.handle.fd(), name.c_str()));
        if (handle.fd() < 0 || !is_ours(handle.fd())) {
            return failf("failed to open folder {}: {}", folder.string(), errno_text(errno));
        }
        return TrayFolder{folder, std::move(handle)};
    }
    // Reached only after kTrayFolderAttempts (1000) names were all taken.
    return failf("failed to create a tray folder in {}: {} names are taken",
                 base_folder.path.string(), kTrayFolderAttempts);
}

// For example, tray id "4242-7" at version 0 gives "trayicon-4242-7-0.png".
std::string tray_icon_file_name(std::string_view tray_id, std::uint64_t version) {
    return fmt::format("{}-{}-{}.png", kTrayFilePrefix, tray_id, version);
}

std::filesystem::path tray_icon_file(const std::filesystem::path& tray_folder,
                                     std::string_view tray_id, std::uint64_t version) {
    return tray_folder / tray_icon_file_name(tray_id, version);
}

Status write_png_at(const FolderHandle& folder, const std::string& name, const RgbaImage& image,
                    const std::filesystem::path& shown_path) {
    auto pixels = image.pixels();
    // Checked before the pixbuf is made, which needs a positive size.
    if (image.width() == 0 || image.height() == 0) {
        return failf("failed to encode {}: the image is empty", shown_path.string());
    }
    // The pixbuf only reads the borrowed pixels while it encodes them.
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_data(const_cast<guchar*>(pixels.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                 static_cast<int>(image.width()), static_cast<int>(image.height()),
                                 static_cast<int>(image.width() * 4), nullptr, nullptr));
    // Filled by gdk_pixbuf_save_to_buffer with the encoded length; the write loop uses it.
    gsize size = 0;
    auto encoded = with_gerror([&](GError** error) {
        gchar* buffer = nullptr;
        gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", error, nullptr);
        // GCharPtr takes ownership of the buffer the encoder allocated.
        return GCharPtr(buffer);
    });
    if (!encoded) {
        return failf("failed to encode {}: {}", shown_path.string(), encoded.error().message);
    }

    // O_TRUNC makes an existing file of that name start empty before the new bytes go in.
    int fd = openat(folder.fd(), name.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return failf("failed to write {}: {}", shown_path.string(), errno_text(errno));
    }
    const char* cursor = encoded->get();
    gsize left = size;
    int write_error = 0;
    // write may take fewer bytes than asked, so the loop advances until all are written; EINTR
    // retries the same call.
    while (left > 0) {
        ssize_t written = write(fd, cursor, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            write_error = errno;
            break;
        }
        cursor += written;
        left -= static_cast<gsize>(written);
    }
    // A close error counts only when no write error came first, so the first cause is the one
    // reported.
    if (close(fd) != 0 && write_error == 0) {
        write_error = errno;
    }
    if (write_error != 0) {
        // The partial file is removed so nothing is left holding a cut-off PNG.
        unlinkat(folder.fd(), name.c_str(), 0);
        return failf("failed to write {}: {}", shown_path.string(), errno_text(write_error));
    }
    return {};
}

Status write_png_file(const std::filesystem::path& file, const RgbaImage& image) {
    // A bare name such as "icon.png" has an empty parent, so the current folder "." is opened.
    std::filesystem::path parent = file.parent_path().empty() ? "." : file.parent_path();
    FolderHandle folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0) {
        return failf("failed to write {}: {}", file.string(), errno_text(errno));
    }
    return write_png_at(folder, file.filename().string(), image, file);
}

}  // namespace pelorin
