#include "desktop/process.h"

#include <glib.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <cerrno>
#include <optional>

#include "base/glib_ptr.h"

namespace pelorin::desktop {

namespace {

// GLib reports start failures as its own codes; the person reading the message wants
// the system's wording for the errno behind it.
std::optional<int> errno_of_spawn_error(const GError& error) {
    if (error.domain != G_SPAWN_ERROR) {
        return std::nullopt;
    }
    switch (error.code) {
        case G_SPAWN_ERROR_ACCES: return EACCES;
        case G_SPAWN_ERROR_PERM: return EPERM;
        case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
        case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
        case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
        case G_SPAWN_ERROR_NOENT: return ENOENT;
        case G_SPAWN_ERROR_NOMEM: return ENOMEM;
        case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
        case G_SPAWN_ERROR_LOOP: return ELOOP;
        case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
        case G_SPAWN_ERROR_IO: return EIO;
        case G_SPAWN_ERROR_NFILE: return ENFILE;
        case G_SPAWN_ERROR_MFILE: return EMFILE;
        case G_SPAWN_ERROR_INVAL: return EINVAL;
        case G_SPAWN_ERROR_ISDIR: return EISDIR;
        case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
        default: return std::nullopt;
    }
}

std::vector<gchar*> c_strings(const std::vector<std::string>& strings) {
    std::vector<gchar*> result;
    result.reserve(strings.size() + 1);
    for (const auto& text : strings) {
        result.push_back(const_cast<gchar*>(text.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

bool ToolRun::succeeded() const {
    return started() && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::optional<int> ToolRun::exit_code() const {
    if (!started() || !WIFEXITED(wait_status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(wait_status);
}

ToolRun run_tool(std::string_view program, const std::vector<std::string>& args,
                 const Environment& env, Output output) {
    std::vector<std::string> argv_strings;
    argv_strings.reserve(args.size() + 1);
    argv_strings.emplace_back(program);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    auto argv = c_strings(argv_strings);
    const auto env_strings = env.entries();
    auto envp = c_strings(env_strings);

    // Standard error is always inherited: GLib leaves it alone when no pointer for it
    // is passed. Standard input is inherited on request only, so ask for it.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP |
                                                G_SPAWN_CHILD_INHERITS_STDIN);
    gchar* captured = nullptr;
    gint wait_status = 0;
    GError* raw_error = nullptr;
    const gboolean started =
        g_spawn_sync(nullptr, argv.data(), envp.data(), flags, nullptr, nullptr,
                     output == Output::capture ? &captured : nullptr, nullptr, &wait_status,
                     &raw_error);
    GErrorPtr error(raw_error);
    GCharPtr captured_owner(captured);

    ToolRun run;
    if (!started) {
        const auto errno_value = errno_of_spawn_error(*error);
        run.start = errno_value == ENOENT ? ToolRun::Start::not_installed : ToolRun::Start::failed;
        run.start_error = errno_value ? std::string(g_strerror(*errno_value))
                                      : std::string(error->message);
        return run;
    }
    run.wait_status = wait_status;
    if (captured != nullptr) {
        run.output = captured;
    }
    return run;
}

std::string describe_wait_status(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return fmt::format("exit status: {}", WEXITSTATUS(wait_status));
    }
    if (WIFSIGNALED(wait_status)) {
        const int signal_number = WTERMSIG(wait_status);
        const char* abbreviation = sigabbrev_np(signal_number);
        std::string text = abbreviation != nullptr
                               ? fmt::format("signal: {} (SIG{})", signal_number, abbreviation)
                               : fmt::format("signal: {}", signal_number);
        if (WCOREDUMP(wait_status)) {
            text += " (core dumped)";
        }
        return text;
    }
    return fmt::format("unrecognised wait status: {}", wait_status);
}

Error tool_failed(std::string_view program, int wait_status) {
    return Error{fmt::format("OS command `{}` failed: {}", program,
                             describe_wait_status(wait_status))};
}

Status require_success(std::string_view program, const ToolRun& run) {
    if (!run.started()) {
        return fail(run.start_error);
    }
    if (!run.succeeded()) {
        return std::unexpected(tool_failed(program, run.wait_status));
    }
    return {};
}

}  // namespace pelorin::desktop
