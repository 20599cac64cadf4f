// Where the tray icon's picture lives: the indicator takes an icon as a file path, so
// each tray gets a private folder with one PNG file per icon version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "config/icon/rgba_image.h"
#include "shell/tray_labels.h"

namespace pelorin {

// Begins the folder names, the file names and the indicator identifier.
inline constexpr std::string_view kTrayFilePrefix = "trayicon";

// A process-wide counter, starting at 1, shared by tray identifiers and tray folders.
// Any thread.
std::uint64_t next_tray_number();

// "<pid>-<n>" with n drawn from the counter.
std::string next_tray_id();

// XDG_RUNTIME_DIR when set, not empty and absolute, else TMPDIR, else "/tmp"; then
// the prefix folder inside it. Not created.
std::filesystem::path tray_base_folder(const EnvReader& read_env_var);

// Creates the base folder (with parents, 0777 before the umask), resolves it, then
// makes a fresh "<prefix>-<pid>-<m>" folder in it (0700), skipping numbers that are
// taken. Returns the tray folder.
[[nodiscard]] Result<std::filesystem::path> create_tray_folder(const EnvReader& read_env_var);

// "<prefix>-<tray id>-<version>.png" inside the tray folder.
std::filesystem::path tray_icon_file(const std::filesystem::path& tray_folder,
                                     std::string_view tray_id, std::uint64_t version);

// Writes the image as PNG (created or truncated, 0666 before the umask); a partly
// written file is removed.
[[nodiscard]] Status write_png_file(const std::filesystem::path& file, const RgbaImage& image);

}  // namespace pelorin
