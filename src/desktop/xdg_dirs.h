// The per-user folders of the XDG Base Directory Specification and of the XDG user
// directories convention (user-dirs.dirs). Reads only what it is given: pass
// Environment::current() for the process's own view. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/environment.h"

namespace pelorin::desktop {

// The base directories: the variable when it is set to an absolute path, else the
// default under the home directory; nullopt without a home directory.
std::optional<std::string> config_home(const Environment& env);  // XDG_CONFIG_HOME, .config
std::optional<std::string> data_home(const Environment& env);    // XDG_DATA_HOME, .local/share
std::optional<std::string> cache_home(const Environment& env);   // XDG_CACHE_HOME, .cache
std::optional<std::string> bin_home(const Environment& env);     // XDG_BIN_HOME, .local/bin

// XDG_RUNTIME_DIR when it is set to an absolute path; it has no default.
std::optional<std::string> runtime_dir(const Environment& env);

// The value that a user-dirs.dirs text assigns to XDG_<name>_DIR: a line is blanks,
// "XDG_<name>_DIR", blanks, "=", blanks, and a value in double quotes that is "$HOME"
// (the home folder), "$HOME/..." (a path below it) or an absolute path; inside the
// quotes a backslash takes the next byte literally. Other lines are skipped; the last
// matching line wins. A "$HOME" value needs `home`; without it such a line does not count.
std::optional<std::string> find_user_directory(std::string_view user_dirs_text,
                                               std::string_view name,
                                               std::optional<std::string_view> home);

// The user directory <name> ("DOWNLOAD", "DOCUMENTS", ...) from "user-dirs.dirs" in the
// configuration folder; nullopt when the file or the line is missing.
std::optional<std::string> user_directory(const Environment& env, std::string_view name);

// Where downloads go: the user directory DOWNLOAD, else the process's current
// directory ("failed to read current dir: " and the system's reason when that cannot
// be read). The folder is not checked for existence.
[[nodiscard]] Result<std::string> download_directory(const Environment& env);

}  // namespace pelorin::desktop
