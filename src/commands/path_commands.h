// The path set ("plugin:path|..."): POSIX path text operations and the folders of the
// user and of this program. No state; HOME and the XDG variables are read on every
// call, APPDIR once when the program starts. No GTK; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin.h"
#include "base/result.h"
#include "command_args/args.h"
#include "commands/command_table.h"
#include "desktop/environment.h"

namespace pelorin::commands {

// Text operations. A path's components: a leading "/" is the root, "/" separates
// components and repeated separators count as one, a trailing separator is ignored,
// "." is dropped except as a relative path's first component, ".." is the parent.

// Walks the components without ever climbing above the start: the root sets "/", "."
// is skipped, ".." removes the last component (nothing when there is none, so a
// leading ".." of a relative path is lost), names are appended with one "/" between
// (none after a trailing "/" or "\").
std::string normalize_path_keep(std::string_view path);

// The elements joined with "/" and normalised; "." when that leaves nothing.
std::string join_paths(const std::vector<std::string>& paths);

// The path normalised, keeping one trailing separator; "." for "." and the empty path,
// ".." for "..".
std::string normalize_path(std::string_view path);

// The absolute, normalised path that the elements name from `current_dir`, an absolute
// element replacing all before it.
std::string resolve_paths_from(std::string_view current_dir, const std::vector<std::string>& paths);
// The same from the process's working directory ("failed to read current dir: " and
// the system's reason).
[[nodiscard]] Result<std::string> resolve_paths(const std::vector<std::string>& paths);

// "path does not have a parent" / "... an extension" / "... a basename".
[[nodiscard]] Result<std::string> path_dirname(std::string_view path);
[[nodiscard]] Result<std::string> path_extname(std::string_view path);
[[nodiscard]] Result<std::string> path_basename(std::string_view path,
                                                std::optional<std::string_view> ext);
bool path_is_absolute(std::string_view path);

// The folders of resolve_directory, by their page numbers 1 to 23.
enum class BaseDirectory : std::uint16_t {
    audio = 1,
    cache,
    config,
    data,
    local_data,
    document,
    download,
    picture,
    public_share,
    video,
    resource,
    temp,
    app_config,
    app_data,
    app_local_data,
    app_cache,
    app_log,
    desktop,
    executable,
    font,
    home,
    runtime,
    template_,
};

// A number outside 1 to 23 is refused with "invalid value: N, expected one of: 1, 2,
// ..., 23".
template <>
struct ArgDecoder<BaseDirectory> {
    static std::expected<BaseDirectory, std::string> decode(const nlohmann::json& value);
};

// What the folders are made of: the environment of the call, the running program file
// (absent when it cannot be determined), APPDIR as it was at start, the program's
// identifier and package name.
struct PathContext {
    desktop::Environment env;
    std::optional<std::string> exe_path;
    std::optional<std::string> appdir;
    std::string identifier;
    std::string package_name;
};

// The folder, or the folder joined with `path` (an absolute path replacing it; for the
// resource directory every component of `path` is kept inside it: the root becomes
// "_root_" and ".." becomes "_up_"). "unknown path" when the folder cannot be determined.
[[nodiscard]] Result<std::string> resolve_directory(const PathContext& context,
                                                    BaseDirectory directory,
                                                    const std::optional<std::string>& path);

// The program's resource folder: "../lib/<package>" beside the program file when that
// exists (canonical), else "usr/lib/<package>" in APPDIR, else "/usr/lib/<package>".
[[nodiscard]] Result<std::string> resource_directory(const PathContext& context);

// A helper program beside the running program file (beside its parent when the
// program runs from a "deps" folder), without an "exe" extension.
[[nodiscard]] Result<std::string> resolve_external_bin(const std::optional<std::string>& exe_path,
                                                       std::string_view name);

// APPDIR as the process had it when this was first called (at start-up).
const std::optional<std::string>& appdir_at_start();

CommandTable make_path_commands();
Plugin make_path_command_set();

}  // namespace pelorin::commands
