// Whole-file reads and writes with the operating system's error texts. Safe from any
// thread; a rewrite is one step, so a reader sees the old file or the new one, and of
// two writers of one file the later rename wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelorin::desktop {

// The file's bytes; nullopt when it does not exist; an error for any other failure.
[[nodiscard]] Result<std::optional<std::string>> read_file(const std::string& path);

// Puts `contents` in the file as one step: the bytes go to a new file
// ".<name>.new-XXXXXXXX" (eight hex digits) in the same folder, are flushed to the disk
// and the new file is renamed over the old one. A full disk, a read-only folder or a
// crash half-way leaves the old file byte for byte. A failed write removes its new
// file; a process killed half-way (say while the disk flushes) leaves it, and the next
// write of the same file removes every such file of this user that no running writer
// holds. A new file gets permissions 0666 before the process's umask; a replaced one
// keeps its permissions, and a file the caller may not write is refused as an in-place
// write would be. A symbolic link stays a link: the file it leads to is replaced.
[[nodiscard]] Status write_file(const std::string& path, std::string_view contents);

// Creates the folder and any missing parents (0777 before the umask); an existing
// folder is fine.
[[nodiscard]] Status create_folders(const std::string& path);

// Whether the path's metadata can be read (it exists and the folders above it can be
// searched).
bool path_exists(const std::string& path);

}  // namespace pelorin::desktop
