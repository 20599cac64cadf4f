// A snapshot of a process environment, and the per-user folders derived from it.
// Handing a snapshot around (instead of reading getenv everywhere) keeps the variables
// that one operation sees consistent, lets child processes get exactly the same
// environment, and lets callers hold a modified copy without touching the process.
// Immutable once built: safe to share between threads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelorin::desktop {

class Environment {
public:
    // The environment of this process at the moment of the call.
    static Environment current();
    // An environment that holds exactly the given variables.
    static Environment from(std::map<std::string, std::string, std::less<>> variables);

    std::optional<std::string> get(std::string_view name) const;
    // Set and not empty.
    std::optional<std::string> get_non_empty(std::string_view name) const;
    void set(std::string name, std::string value);
    void unset(std::string_view name);

    // "NAME=value" entries for a child process.
    std::vector<std::string> entries() const;

private:
    std::map<std::string, std::string, std::less<>> m_variables;
};

// The home directory: HOME when it is set to an absolute path, else the home directory
// of the user's entry in the password database when that is an absolute path; nullopt
// when neither gives one. An empty or relative HOME names no folder of its own: taken
// as it stands, it would put the user's files beside whatever folder the program
// happens to run in (or at the file system's root).
std::optional<std::string> home_directory(const Environment& env);

// Gives this process the HOME that home_directory() finds: an unset, empty or relative
// HOME is replaced by the password database's home. GLib keeps the first home it reads,
// and the web engine's processes and the desktop's tools read HOME themselves, so call
// this while the process has one thread, before anything has read HOME. Fails, and
// changes nothing, when there is no home directory at all.
[[nodiscard]] Status settle_home_directory();

// The XDG Base Directory Specification's rule for a variable such as XDG_DATA_HOME:
// "If $XDG_DATA_HOME is either not set or empty, a default equal to $HOME/.local/share
// should be used." and "All paths set in these environment variables must be absolute.
// If an implementation encounters a relative path in any of these variables it should
// consider the path invalid and ignore it." Returns the variable's value, else the home
// directory joined with `fallback_under_home`; nullopt without a home directory.
std::optional<std::string> xdg_base_directory(const Environment& env, std::string_view variable,
                                              std::string_view fallback_under_home);

// The path of the running program file (the target of /proc/self/exe).
[[nodiscard]] Result<std::string> current_exe_path();

// Converts bytes from the operating system to UTF-8, every invalid sequence replaced
// by U+FFFD (decode_utf8_lossy: one replacement per maximal ill-formed subpart).
std::string to_utf8_lossy(std::string_view bytes);

// Joins two path pieces with exactly one "/" between them.
std::string join_path(std::string_view directory, std::string_view name);

}  // namespace pelorin::desktop
