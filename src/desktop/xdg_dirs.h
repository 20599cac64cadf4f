// The per-user folders of the XDG Base Directory Specification and of the XDG user
// directories convention (user-dirs.dirs). Reads only what it is given: pass
// Environment::current() for the process's own view. Safe from any thread, except
// drop_invalid_base_directories, which changes the process's environment.
#pragma once

#include <array>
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

// The variables of the XDG Base Directory Specification that name folders, and what is
// left of one of their values once the folders the specification calls invalid are
// dropped: "All paths set in these environment variables must be absolute. If an
// implementation encounters a relative path in any of these variables it should
// consider the path invalid and ignore it." A one-folder variable keeps an absolute value
// unchanged; a list (XDG_DATA_DIRS, XDG_CONFIG_DIRS) keeps its absolute entries in
// their order, and is unchanged when all of them are. nullopt: nothing valid is left
// (a relative or empty value), the variable is to go, and its default applies.
inline constexpr std::array<std::string_view, 7> kBaseDirectoryVariables = {
    "XDG_DATA_HOME",   "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
    "XDG_RUNTIME_DIR", "XDG_DATA_DIRS",   "XDG_CONFIG_DIRS"};
std::optional<std::string> valid_base_directory_value(std::string_view variable,
                                                      std::string_view value);

// Applies valid_base_directory_value to this process's own environment, so that no part
// of the program (GLib caches its folders on first use) and nothing it starts (the web
// engine's processes, the graphics library, the desktop's tools) makes folders beside
// the working folder from a relative value. Changes the environment: call it while the
// process has one thread, before anything has read these variables.
void drop_invalid_base_directories();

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
