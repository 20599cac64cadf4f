// Helpers of the links integration tests: temporary folders, child processes whose
// output lines are read with a time limit, and a private session bus. Every process
// started here is stopped by its process id.
#pragma once

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/check.h"
#include "base/glib_ptr.h"
#include "desktop/environment.h"
#include "desktop/process.h"

namespace pelorin::links_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempFolder {
public:
    TempFolder() {
        GCharPtr made(g_dir_make_tmp("links-XXXXXX", nullptr));
        PELORIN_CHECK(made != nullptr, "temporary folder");
        m_path = made.get();
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(std::string_view name) const { return desktop::join_path(m_path, name); }

private:
    std::string m_path;
};

// "ok", or the error's text: reads well in a failed expectation.
inline std::string outcome(const Status& status) {
    return status ? std::string("ok") : status.error().message;
}

inline std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_whole(const std::string& path, std::string_view text, fs::perms perms = fs::perms::none) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (perms != fs::perms::none) {
        fs::permissions(path, perms);
    }
}

inline std::vector<gchar*> c_strings(const std::vector<std::string>& strings) {
    std::vector<gchar*> result;
    for (const auto& text : strings) {
        result.push_back(const_cast<gchar*>(text.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

// A child with its standard output in a pipe. Killed (SIGTERM, then SIGKILL) and
// reaped when the object goes unless it has ended already.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const desktop::Environment& env) {
        auto argv_c = c_strings(argv);
        const auto env_strings = env.entries();
        auto envp = c_strings(env_strings);
        GError* raw = nullptr;
        gint out_fd = -1;
        const gboolean started = g_spawn_async_with_pipes(
            nullptr, argv_c.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
            &m_pid, nullptr, &out_fd, nullptr, &raw);
        GErrorPtr error(raw);
        PELORIN_CHECK(started, "child process could not start");
        m_out = out_fd;
        fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
    }
    ~ChildProcess() {
        if (!m_status) {
            ::kill(m_pid, SIGTERM);
            if (!wait_exit(5s)) {
                ::kill(m_pid, SIGKILL);
                (void)wait_exit(5s);
            }
        }
        ::close(m_out);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // The next line of standard output, or nullopt when none came within `limit`.
    std::optional<std::string> next_line(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_eof) {
                return std::nullopt;
            }
            pollfd fd{m_out, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t count = ::read(m_out, chunk, sizeof chunk);
            if (count == 0) {
                m_eof = true;
            } else if (count > 0) {
                m_buffer.append(chunk, static_cast<std::size_t>(count));
            }
        }
    }

    // Reads lines until one equals `wanted`; returns the lines before it, or nullopt.
    std::optional<std::vector<std::string>> lines_until(std::string_view wanted,
                                                        std::chrono::milliseconds limit = 10s) {
        std::vector<std::string> before;
        while (auto line = next_line(limit)) {
            if (*line == wanted) {
                return before;
            }
            before.push_back(*line);
        }
        return std::nullopt;
    }

    // The wait status once the child has ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s) {
        if (m_status) {
            return m_status;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_status = status;
                return m_status;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    void terminate() {
        if (!m_status) {
            ::kill(m_pid, SIGTERM);
            (void)wait_exit(5s);
        }
    }

private:
    GPid m_pid = 0;
    int m_out = -1;
    std::string m_buffer;
    bool m_eof = false;
    std::optional<int> m_status;
};

// A private session bus for one test: started with --fork, stopped by its process id.
class PrivateBus {
public:
    // With `socket_path`, the bus listens there (for the XDG_RUNTIME_DIR rule).
    explicit PrivateBus(std::optional<std::string> socket_path = std::nullopt) {
        std::vector<std::string> args{"--session", "--fork", "--print-address=1", "--print-pid=1"};
        if (socket_path) {
            args.push_back("--address=unix:path=" + *socket_path);
        }
        const auto run = desktop::run_tool("dbus-daemon", args, desktop::Environment::current(),
                                           desktop::Output::capture);
        PELORIN_CHECK(run.succeeded(), "dbus-daemon did not start");
        std::istringstream lines(run.output);
        std::string pid_text;
        std::getline(lines, m_address);
        std::getline(lines, pid_text);
        m_pid = static_cast<pid_t>(std::stol(pid_text));
    }
    ~PrivateBus() {
        ::kill(m_pid, SIGTERM);
        // Not our child (it forked away), so it cannot be reaped here: wait until the
        // process is gone or only its zombie waits for whoever adopted it.
        for (int i = 0; i < 500 && running(m_pid); ++i) {
            std::this_thread::sleep_for(2ms);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }

private:
    static bool running(pid_t pid) {
        const std::string stat = read_whole(fmt::format("/proc/{}/stat", pid));
        const auto end_of_name = stat.rfind(')');
        return end_of_name != std::string::npos && end_of_name + 2 < stat.size() &&
               stat[end_of_name + 2] != 'Z';
    }

    std::string m_address;
    pid_t m_pid = 0;
};

}  // namespace pelorin::links_test
