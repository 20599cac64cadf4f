/*
 * Takes a map snapshot of environment variables, reads and edits it, and derives the home and XDG
 * base folders from it. current() fills the map from the process environment and entries() turns
 * it back into "NAME=value" text for a child process. home_directory() tries an absolute HOME
 * first and then the password database, and xdg_base_directory() falls back on that result.
 * settle_home_directory() is the one function that writes into the real process environment, using
 * the same password-database lookup.
 */
#include "desktop/environment.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/glib_ptr.h"
#include "base/utf8.h"

namespace pelorin::desktop {

Environment Environment::current() {
    Environment env;
    GStrvPtr entries(g_get_environ());
    // The null checks stop at the array's terminator, and a null array gives an empty snapshot.
    for (gchar** entry = entries.get(); entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // The split is at the first '=', so "A=b=c" gives name "A" and value "b=c". An entry with
        // no '=' at all is skipped.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // When a name appears twice, emplace keeps the first value and drops the later one.
        env.m_variables.emplace(std::string(text.substr(0, equals)),
                                std::string(text.substr(equals + 1)));
    }
    return env;
}

Environment Environment::from(std::map<std::string, std::string, std::less<>> variables) {
    Environment env;
    env.m_variables = std::move(variables);
    return env;
}

std::optional<std::string> Environment::get(std::string_view name) const {
    // The transparent std::less<> comparator lets find take the string_view directly, without
    // building a std::string.
    const auto found = m_variables.find(name);
    if (found == m_variables.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> Environment::get_non_empty(std::string_view name) const {
    auto value = get(name);
    // An empty value is reported as unset, and an absent one stays nullopt.
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

void Environment::set(std::string name, std::string value) {
    // Replaces the value when the name is already present.
    m_variables.insert_or_assign(std::move(name), std::move(value));
}

void Environment::unset(std::string_view name) {
    const auto found = m_variables.find(name);
    if (found != m_variables.end()) {
        m_variables.erase(found);
    }
}

std::vector<std::string> Environment::entries() const {
    std::vector<std::string> result;
    result.reserve(m_variables.size());
    for (const auto& [name, value] : m_variables) {
        // The map keeps names sorted, so the entries come out in name order.
        result.push_back(name + "=" + value);
    }
    return result;
}

namespace {

std::optional<std::string> password_database_home() {
    // sysconf returns -1 when it has no suggestion, and the size then starts at 1024.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 1024;
    for (;;) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small, so it is doubled: 1024, 2048, and so on. Once the
        // size reaches 1 MiB (1 << 20), an ERANGE falls through to the nullopt below.
        if (status == ERANGE && size < (std::size_t{1} << 20)) {
            size *= 2;
            continue;
        }
        if (status != 0 || found == nullptr || found->pw_dir == nullptr ||
            found->pw_dir[0] != '/') {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    }
}

}  // namespace

std::optional<std::string> home_directory(const Environment& env) {
    // front() is safe here because get_non_empty never returns an empty string.
    if (auto home = env.get_non_empty("HOME"); home && home->front() == '/') {
        return home;
    }
    return password_database_home();
}

Status settle_home_directory() {
    // Reads the live process environment rather than a snapshot; an absolute HOME is left as it
    // is.
    const char* given = std::getenv("HOME");
    if (given != nullptr && given[0] == '/') {
        return {};
    }
    auto home = password_database_home();
    if (!home) {
        return fail(
            "no home directory: HOME is not set to an absolute path and the password "
            "database names no home for this user");
    }
    // The last argument, 1, makes setenv overwrite an empty or relative HOME.
    if (::setenv("HOME", home->c_str(), 1) != 0) {
        return failf("cannot set HOME: {}", g_strerror(errno));
    }
    return {};
}

std::optional<std::string> xdg_base_directory(const Environment& env, std::string_view variable,
                                              std::string_view fallback_under_home) {
    if (auto value = env.get_non_empty(variable); value && value->front() == '/') {
        return value;
    }
    auto home = home_directory(env);
    if (!home) {
        return std::nullopt;
    }
    // For example, home "/home/u" with ".local/share" gives "/home/u/.local/share".
    return join_path(*home, fallback_under_home);
}

Result<std::string> current_exe_path() {
    std::error_code error;
    // The error_code overload reports failure in `error` instead of throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return fail(error.message());
    }
    return path.string();
}

std::string to_utf8_lossy(std::string_view bytes) { return decode_utf8_lossy(bytes); }

std::string join_path(std::string_view directory, std::string_view name) {
    std::string result(directory);
    // Trailing slashes are stripped, but a lone "/" is kept. For example, ("/a//", "/b") gives
    // "/a/b", ("/", "x") gives "/x", and ("", "x") also gives "/x".
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    while (!name.empty() && name.front() == '/') {
        name.remove_prefix(1);
    }
    if (result.empty() || result.back() != '/') {
        result.push_back('/');
    }
    result.append(name);
    return result;
}

}  // namespace pelorin::desktop
