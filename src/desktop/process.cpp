#include "desktop/process.h"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "base/glib_error.h"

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

namespace {

// Runs in the child before exec: a group of its own, so that a tool stopped at its time
// limit takes the helpers it started with it.
void own_process_group(gpointer) { setpgid(0, 0); }

// Reads what is there without waiting; false at the end of the stream.
bool read_available(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0) {
            return false;
        }
        return errno == EINTR || errno == EAGAIN;
    }
}

}  // namespace

ToolRun run_tool(std::string_view program, const std::vector<std::string>& args,
                 const Environment& env, Output output, std::chrono::milliseconds time_limit) {
    std::vector<std::string> argv_strings;
    argv_strings.reserve(args.size() + 1);
    argv_strings.emplace_back(program);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    auto argv = c_strings(argv_strings);
    const auto env_strings = env.entries();
    auto envp = c_strings(env_strings);

    // Standard error is always inherited: GLib leaves it alone when no pointer for it
    // is passed. Standard input is inherited on request only, so ask for it.
    const auto flags = static_cast<GSpawnFlags>(
        G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_CHILD_INHERITS_STDIN | G_SPAWN_DO_NOT_REAP_CHILD);
    GPid pid = 0;
    gint out_fd = -1;
    const auto started = catch_gerror([&](GError** error) {
        g_spawn_async_with_pipes(nullptr, argv.data(), envp.data(), flags, &own_process_group,
                                 nullptr, &pid, nullptr,
                                 output == Output::capture ? &out_fd : nullptr, nullptr, error);
    });

    ToolRun run;
    if (!started) {
        const GError& error = *started.error();
        const auto errno_value = errno_of_spawn_error(error);
        run.start = errno_value == ENOENT ? ToolRun::Start::not_installed : ToolRun::Start::failed;
        run.start_error =
            errno_value ? std::string(g_strerror(*errno_value)) : gerror_text(error).message;
        return run;
    }

    if (out_fd >= 0) {
        g_unix_set_fd_nonblocking(out_fd, TRUE, nullptr);
    }
    // The tool's end is what counts, not the end of its output: a helper it left running
    // in the background may hold the pipe open.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    // A process descriptor becomes readable the moment the tool ends, so the wait ends
    // with it; start-up waits for two tools before the window exists. Kernels without
    // one are polled at growing intervals instead.
    const int ended_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    std::chrono::milliseconds pause{1};
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            run.wait_status = status;
            break;
        }
        if (ended == -1 && errno != EINTR) {
            // Reaped elsewhere (SIGCHLD ignored): it ran, its status is unknown.
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
            }
            run.wait_status = status;
            run.timed_out = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const auto wait = ended_fd >= 0 ? left : std::min(pause, left);
        pollfd watched[2] = {{out_fd, POLLIN, 0}, {ended_fd, POLLIN, 0}};
        if (out_fd >= 0 || ended_fd >= 0) {
            // A negative descriptor is skipped by poll.
            if (poll(watched, 2, static_cast<int>(wait.count()) + 1) > 0 && out_fd >= 0 &&
                (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                !read_available(out_fd, run.output)) {
                close(out_fd);
                out_fd = -1;
            }
        } else {
            std::this_thread::sleep_for(wait);
        }
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    if (ended_fd >= 0) {
        close(ended_fd);
    }
    if (out_fd >= 0) {
        // The tool has ended: take what it wrote, without waiting for helpers.
        read_available(out_fd, run.output);
        close(out_fd);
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
    return Error{
        fmt::format("OS command `{}` failed: {}", program, describe_wait_status(wait_status))};
}

Status require_success(std::string_view program, const ToolRun& run) {
    if (!run.started()) {
        return fail(run.start_error);
    }
    if (run.timed_out) {
        return failf("OS command `{}` failed: still running at its time limit, stopped", program);
    }
    if (!run.succeeded()) {
        return std::unexpected(tool_failed(program, run.wait_status));
    }
    return {};
}

}  // namespace pelorin::desktop
