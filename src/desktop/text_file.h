// Whole-file reads and writes with the operating system's error texts. Safe from any
// thread; two writers of one file race as they would in a shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelorin::desktop {

// The file's bytes; nullopt when it does not exist; an error for any other failure.
[[nodiscard]] Result<std::optional<std::string>> read_file(const std::string& path);

// Creates the file or truncates it (permissions 0666 before the process's umask) and
// writes `contents` in full.
[[nodiscard]] Status write_file(const std::string& path, std::string_view contents);

// Creates the folder and any missing parents (0777 before the umask); an existing
// folder is fine.
[[nodiscard]] Status create_folders(const std::string& path);

// Whether the path's metadata can be read (it exists and the folders above it can be
// searched).
bool path_exists(const std::string& path);

}  // namespace pelorin::desktop
