/*
 * Resolves the XDG base folders from the environment and the user folders from user-dirs.dirs.
 * find_user_directory splits the file into lines and hands each to parse_line, which walks a
 * string_view cursor forward with skip_blanks and consume. user_directory reads that file from the
 * config home, and download_directory falls back to the working directory when no DOWNLOAD entry
 * is found. valid_base_directory_value keeps only absolute entries, and
 * drop_invalid_base_directories writes that result back into the process environment.
 */
#include "desktop/xdg_dirs.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace pelorin::desktop {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(std::string_view& text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
}

// Advances the caller's view only on a match, so a failed test leaves the text as it was.
bool consume(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// One line of user-dirs.dirs: the folder it assigns to XDG_<name>_DIR, if it does.
std::optional<std::string> parse_line(std::string_view line, std::string_view name,
                                      std::optional<std::string_view> home) {
    skip_blanks(line);
    // The name must follow "XDG_" exactly and be followed directly by "_DIR", so with name
    // DOWNLOAD a line starting "XDG_DOWNLOADS_DIR" fails at "_DIR".
    if (!consume(line, "XDG_") || !consume(line, name) || !consume(line, "_DIR")) {
        return std::nullopt;
    }
    skip_blanks(line);
    if (!consume(line, "=")) {
        return std::nullopt;
    }
    skip_blanks(line);
    if (!consume(line, "\"")) {
        return std::nullopt;
    }
    // "$HOME" alone, or followed by a slash, stands for the home folder; "$HOMEx" is no
    // folder at all.
    const bool relative =
        line.starts_with("$HOME") && (line.size() == 5 || line[5] == '/' || line[5] == '"');
    if (relative) {
        line.remove_prefix(5);
    }
    // Anything that is neither "$HOME"-based nor absolute is no folder.
    if (!relative && !line.starts_with('/')) {
        return std::nullopt;
    }
    // A "$HOME" folder cannot be resolved without a known home.
    if (relative && !home) {
        return std::nullopt;
    }
    std::string value;
    while (!line.empty() && line.front() != '"') {
        if (line.front() == '\\' && line.size() > 1) {
            line.remove_prefix(1);
        }
        value.push_back(line.front());
        line.remove_prefix(1);
    }
    if (!relative) {
        return value;
    }
    return std::string(*home) + value;
}

}  // namespace

std::optional<std::string> config_home(const Environment& env) {
    return xdg_base_directory(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> data_home(const Environment& env) {
    return xdg_base_directory(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::string> cache_home(const Environment& env) {
    return xdg_base_directory(env, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::string> bin_home(const Environment& env) {
    return xdg_base_directory(env, "XDG_BIN_HOME", ".local/bin");
}

std::optional<std::string> runtime_dir(const Environment& env) {
    auto value = env.get_non_empty("XDG_RUNTIME_DIR");
    // A value that is not absolute counts as unset.
    if (!value || value->front() != '/') {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> valid_base_directory_value(std::string_view variable,
                                                      std::string_view value) {
    const auto absolute = [](std::string_view folder) { return folder.starts_with('/'); };
    if (variable != "XDG_DATA_DIRS" && variable != "XDG_CONFIG_DIRS") {
        return absolute(value) ? std::optional<std::string>(value) : std::nullopt;
    }
    std::string kept;
    bool dropped = false;
    // Splits on colons, so empty entries count as dropped: "/usr/share::rel:/opt" keeps
    // "/usr/share:/opt".
    for (std::string_view rest = value;;) {
        const auto colon = rest.find(':');
        const auto entry = rest.substr(0, colon);
        if (absolute(entry)) {
            if (!kept.empty()) {
                kept.push_back(':');
            }
            kept.append(entry);
        } else {
            dropped = true;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    // The value comes back unchanged when nothing was dropped, which lets the caller tell whether
    // it must rewrite the variable.
    return dropped ? kept : std::string(value);
}

void drop_invalid_base_directories() {
    for (std::string_view variable : kBaseDirectoryVariables) {
        const std::string name(variable);
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            continue;
        }
        auto valid = valid_base_directory_value(variable, value);
        // A value with no usable entry is removed; one that filtering changed is replaced.
        if (!valid) {
            ::unsetenv(name.c_str());
        } else if (*valid != value) {
            ::setenv(name.c_str(), valid->c_str(), 1);
        }
    }
}

std::optional<std::string> find_user_directory(std::string_view user_dirs_text,
                                               std::string_view name,
                                               std::optional<std::string_view> home) {
    std::optional<std::string> found;
    // Every line is parsed and a later assignment overrides an earlier one.
    while (!user_dirs_text.empty()) {
        const auto end = user_dirs_text.find('\n');
        const auto line = user_dirs_text.substr(0, end);
        // A last line without a newline is still read.
        user_dirs_text.remove_prefix(end == std::string_view::npos ? user_dirs_text.size()
                                                                   : end + 1);
        if (auto folder = parse_line(line, name, home)) {
            found = std::move(folder);
        }
    }
    return found;
}

std::optional<std::string> user_directory(const Environment& env, std::string_view name) {
    const auto config = config_home(env);
    if (!config) {
        return std::nullopt;
    }
    std::ifstream file(join_path(*config, "user-dirs.dirs"), std::ios::binary);
    // A missing or unreadable file gives no folder rather than an error.
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    const auto home = home_directory(env);
    return find_user_directory(text.str(), name,
                               home ? std::optional<std::string_view>(*home) : std::nullopt);
}

Result<std::string> download_directory(const Environment& env) {
    if (auto folder = user_directory(env, "DOWNLOAD")) {
        return std::move(*folder);
    }
    std::vector<char> buffer(4096);
    // The buffer doubles from 4096 bytes for as long as getcwd reports it too small (ERANGE); any
    // other failure is returned as an error.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return failf("failed to read current dir: {}", g_strerror(errno));
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

}  // namespace pelorin::desktop
