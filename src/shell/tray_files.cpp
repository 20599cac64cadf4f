/*
 * Names and writes the tray icon's files. One process-wide counter feeds both the tray ids and the
 * folder numbers. The base folder is picked from the environment, created and resolved, and then a
 * fresh 0700 folder per tray is made inside it. Icon files are named by tray id and version, and
 * each is encoded as PNG into memory before it is written.
 */
#include "shell/tray_files.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/glib_ptr.h"

namespace pelorin {

namespace {

// fetch_add returns the value before the increment, so the first number drawn is 1, the next 2.
std::atomic<std::uint64_t> g_tray_counter{1};

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

std::uint64_t next_tray_number() { return g_tray_counter.fetch_add(1); }

// With pid 4242 and the counter at 3, this gives "4242-3"; the folder names draw from the same
// counter.
std::string next_tray_id() { return fmt::format("{}-{}", getpid(), next_tray_number()); }

std::filesystem::path tray_base_folder(const EnvReader& read_env_var) {
    std::filesystem::path base;
    // A relative XDG_RUNTIME_DIR is passed over; TMPDIR only has to be non-empty.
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

Result<std::filesystem::path> create_tray_folder(const EnvReader& read_env_var) {
    std::filesystem::path base = tray_base_folder(read_env_var);
    std::error_code error;
    // create_directories makes each missing folder with 0777, narrowed by the umask.
    std::filesystem::create_directories(base, error);
    if (error) {
        return failf("failed to create folder {}: {}", base.string(), error.message());
    }
    // Resolves links, so the returned tray folder is an absolute, real path.
    std::filesystem::path resolved = std::filesystem::canonical(base, error);
    if (error) {
        return failf("failed to resolve folder {}: {}", base.string(), error.message());
    }
    // Ends only on a created folder or an error other than EEXIST; each try draws a new number.
    while (true) {
        std::filesystem::path folder =
            resolved / fmt::format("{}-{}-{}", kTrayFilePrefix, getpid(), next_tray_number());
        // Unlike create_directories, mkdir fails with EEXIST on an existing folder, so the tray
        // gets a folder it made itself, with mode 0700.
        if (mkdir(folder.c_str(), 0700) == 0) {
            return folder;
        }
        int saved = errno;
        // A folder left by an earlier process with the same id: take the next number.
        if (saved != EEXIST) {
            return failf("failed to create folder {}: {}", folder.string(), errno_text(saved));
        }
    }
}

std::filesystem::path tray_icon_file(const std::filesystem::path& tray_folder,
                                     std::string_view tray_id, std::uint64_t version) {
    return tray_folder / fmt::format("{}-{}-{}.png", kTrayFilePrefix, tray_id, version);
}

Status write_png_file(const std::filesystem::path& file, const RgbaImage& image) {
    auto pixels = image.pixels();
    // Rejects an empty image before the pixbuf is made.
    if (image.width() == 0 || image.height() == 0) {
        return failf("failed to encode {}: the image is empty", file.string());
    }
    // The pixbuf only reads the borrowed pixels while it encodes them.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        const_cast<guchar*>(pixels.data()), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
        static_cast<int>(image.height()), static_cast<int>(image.width() * 4), nullptr,
        nullptr));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw_error = nullptr;
    // The image is encoded into memory first, so a failed encoding leaves no file behind.
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &raw_error, nullptr)) {
        GErrorPtr error(raw_error);
        return failf("failed to encode {}: {}", file.string(), error->message);
    }
    // Frees the encoded buffer on every return below.
    GCharPtr encoded(buffer);

    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return failf("failed to write {}: {}", file.string(), errno_text(errno));
    }
    const char* cursor = encoded.get();
    gsize left = size;
    int write_error = 0;
    // A write may take fewer bytes than asked; the cursor advances by what was written, and EINTR
    // is retried.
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
    // A close error counts only when no write error came first, so the first error is the one
    // reported.
    if (close(fd) != 0 && write_error == 0) {
        write_error = errno;
    }
    if (write_error != 0) {
        unlink(file.c_str());
        return failf("failed to write {}: {}", file.string(), errno_text(write_error));
    }
    return {};
}

}  // namespace pelorin
