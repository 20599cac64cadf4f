// Where a tray icon's picture lives: the indicator takes an icon as a file path, so
// each tray gets a private folder with one PNG file per icon version.
//
// The base folder may be shared by every user of the machine (under /tmp when there is
// no runtime folder), so nothing in it is trusted: a base that is a link or belongs to
// someone else is replaced by a private folder of ours, tray folders are made 0700 and
// held open, and icon files are opened relative to the folder's own descriptor without
// following links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "config/icon/rgba_image.h"

namespace pelorin {

// Reads one environment variable; nullopt when it is unset.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// Begins the folder names, the file names and the indicator identifier.
inline constexpr std::string_view kTrayFilePrefix = "trayicon";

// How many taken tray-folder names are skipped before giving up.
inline constexpr int kTrayFolderAttempts = 1000;

// A process-wide counter, starting at 1, shared by tray identifiers and tray folders.
// Any thread.
std::uint64_t next_tray_number();

// "<pid>-<n>" with n drawn from the counter.
std::string next_tray_id();

// XDG_RUNTIME_DIR when set, not empty and absolute, else TMPDIR, else "/tmp"; then
// the prefix folder inside it. Not created.
std::filesystem::path tray_base_folder(const EnvReader& read_env_var);

// An open folder descriptor, closed with the object.
class FolderHandle {
public:
    FolderHandle() = default;
    explicit FolderHandle(int fd) : m_fd(fd) {}
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

struct TrayFolder {
    std::filesystem::path path;
    FolderHandle handle;
};

// Creates the base folder (with parents, 0777 before the umask) and resolves it; when
// it is a link or not ours, a private folder of ours beside it is used instead. Then
// makes a fresh "<prefix>-<pid>-<m>" folder in it (0700), skipping numbers that are
// taken, at most kTrayFolderAttempts times.
[[nodiscard]] Result<TrayFolder> create_tray_folder(const EnvReader& read_env_var);

// "<prefix>-<tray id>-<version>.png".
std::string tray_icon_file_name(std::string_view tray_id, std::uint64_t version);
// That name inside the tray folder.
std::filesystem::path tray_icon_file(const std::filesystem::path& tray_folder,
                                     std::string_view tray_id, std::uint64_t version);

// Writes the image as PNG into the named file of the open folder, never through a
// link (created or truncated, 0666 before the umask); a partly written file is
// removed. `shown_path` names the file in messages.
[[nodiscard]] Status write_png_at(const FolderHandle& folder, const std::string& name,
                                  const RgbaImage& image, const std::filesystem::path& shown_path);
// The same for a file given by path: its folder is opened first.
[[nodiscard]] Status write_png_file(const std::filesystem::path& file, const RgbaImage& image);

}  // namespace pelorin
