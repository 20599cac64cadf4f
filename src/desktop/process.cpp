#include "desktop/process.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

namespace pelorin::desktop {

namespace {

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

// Starts `path` with a process group of its own, so that a tool stopped at its time
// limit takes the helpers it started with it. posix_spawn shares the caller's memory
// until the exec instead of copying it as fork does: the web engine's libraries may be
// loading on another thread meanwhile, and a copy would slow them down. Returns 0 or
// the errno of the failed start.
int spawn_tool(pid_t& pid, const std::string& path, char* const* argv, char* const* envp,
               int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    }
    // Only the standard streams reach the tool.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Starts `program` as a shell would: a name with a "/" as it stands, any other name
// looked up in the PATH of the tool's own environment (an empty entry is the current
// folder). A file found but not runnable is remembered while the search goes on; the
// error is then that file's, and ENOENT only when no file was found at all.
int start_tool(pid_t& pid, std::string_view program, char* const* argv, char* const* envp,
               const Environment& env, int stdout_fd) {
    if (program.find('/') != std::string_view::npos) {
        return spawn_tool(pid, std::string(program), argv, envp, stdout_fd);
    }
    const std::string search = env.get("PATH").value_or("/bin:/usr/bin");
    int first_refusal = 0;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = std::min(search.find(':', begin), search.size());
        const std::string folder = search.substr(begin, end - begin);
        const std::string path =
            (folder.empty() ? std::string(".") : folder) + "/" + std::string(program);
        const int error = spawn_tool(pid, path, argv, envp, stdout_fd);
        if (error == 0) {
            return 0;
        }
        if (error != ENOENT && error != ENOTDIR && error != ENAMETOOLONG) {
            if (error != EACCES && error != EPERM) {
                return error;
            }
            first_refusal = first_refusal != 0 ? first_refusal : error;
        }
        if (end == search.size()) {
            return first_refusal != 0 ? first_refusal : ENOENT;
        }
        begin = end + 1;
    }
}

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

    // Standard input and error are always inherited; standard output on request.
    ToolRun run;
    int pipe_ends[2] = {-1, -1};
    if (output == Output::capture && pipe2(pipe_ends, O_CLOEXEC) != 0) {
        run.start = ToolRun::Start::failed;
        run.start_error = g_strerror(errno);
        return run;
    }
    int out_fd = pipe_ends[0];
    pid_t pid = 0;
    const int start_error = start_tool(pid, program, argv.data(), envp.data(), env, pipe_ends[1]);
    if (pipe_ends[1] >= 0) {
        close(pipe_ends[1]);
    }
    if (start_error != 0) {
        if (out_fd >= 0) {
            close(out_fd);
        }
        run.start = start_error == ENOENT ? ToolRun::Start::not_installed : ToolRun::Start::failed;
        run.start_error = g_strerror(start_error);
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
