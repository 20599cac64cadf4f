/*
 * Prepares a start-at-login entry from the program path and launch arguments, renders it as
 * desktop entry text, and creates, checks or deletes its file in the autostart folder under the
 * home directory. Every operation finds that folder through autostart_folder, so a missing home
 * directory fails each of them with kNoHomeDirectory.
 */
#include "desktop/autostart.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/desktop_entry.h"
#include "desktop/text_file.h"

namespace pelorin::desktop {

namespace {

Result<std::string> autostart_folder(const Environment& env) {
    auto home = home_directory(env);
    // No home directory means no folder to use, so the failure carries the shared kNoHomeDirectory
    // text.
    if (!home) {
        return fail(std::string(kNoHomeDirectory));
    }
    return join_path(*home, ".config/autostart");
}

}  // namespace

Result<AutostartEntry> AutostartEntry::prepare(std::string name,
                                               const std::optional<std::string>& appimage,
                                               std::vector<std::string> launch_arguments) {
    // The running program's path is fetched before APPIMAGE is looked at, so failing to find it
    // fails the preparation even when APPIMAGE would have been used.
    auto path = current_exe_path();
    if (!path) {
        return std::unexpected(path.error());
    }
    std::string program_path;
    // An empty APPIMAGE names no program: it counts as not set.
    if (appimage && !appimage->empty() &&
        g_utf8_validate(appimage->data(), static_cast<gssize>(appimage->size()), nullptr)) {
        program_path = *appimage;
    } else {
        program_path = to_utf8_lossy(*path);
    }
    return AutostartEntry{std::move(name), std::move(program_path), std::move(launch_arguments)};
}

std::string AutostartEntry::contents() const {
    // Each piece is quoted on its own and joined by single spaces, so an argument such as "my
    // file" stays one quoted field instead of becoming two.
    std::string exec = exec_argument(program_path, Quoting::when_needed);
    for (const auto& argument : launch_arguments) {
        exec += ' ';
        exec += exec_argument(argument, Quoting::when_needed);
    }
    // The name is escaped once and fills both Name and Comment through the {0} placeholder.
    const std::string value_name = escape_string_value(name);
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name={0}\n"
        "Comment={0} startup script\n"
        "Exec={1}\n"
        "StartupNotify=false\n"
        "Terminal=false",
        value_name, exec);
}

Result<std::string> autostart_entry_path(const AutostartEntry& entry, const Environment& env) {
    auto folder = autostart_folder(env);
    if (!folder) {
        return folder;
    }
    return join_path(*folder, entry.name + ".desktop");
}

Status enable_autostart(const AutostartEntry& entry, const Environment& env) {
    // Only a missing folder is created, and only after the home directory was found.
    auto folder = autostart_folder(env);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (!path_exists(*folder)) {
        if (auto created = create_folders(*folder); !created) {
            return created;
        }
    }
    return write_file(join_path(*folder, entry.name + ".desktop"), entry.contents());
}

Result<bool> is_autostart_enabled(const AutostartEntry& entry, const Environment& env) {
    auto path = autostart_entry_path(entry, env);
    if (!path) {
        return std::unexpected(path.error());
    }
    // Only the file's presence counts; its contents are not compared with contents().
    return path_exists(*path);
}

Status disable_autostart(const AutostartEntry& entry, const Environment& env) {
    auto path = autostart_entry_path(entry, env);
    if (!path) {
        return std::unexpected(path.error());
    }
    // A missing entry already counts as disabled, so disabling twice succeeds both times.
    if (!path_exists(*path)) {
        return {};
    }
    if (::unlink(path->c_str()) != 0) {
        // errno is read right after unlink fails, before another call can change it.
        return fail(std::strerror(errno));
    }
    return {};
}

}  // namespace pelorin::desktop
