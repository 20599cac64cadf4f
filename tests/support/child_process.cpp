/*
 * Starts a child through GLib, optionally with a pipe on its standard output, then reads that
 * output line by line and reaps the child by polling waitpid. Bytes read from the non-blocking
 * pipe gather in m_buffer until a newline arrives, and m_eof marks the end of the output; it is
 * set at once when the output is inherited. m_status holds the wait status once waitpid has reaped
 * the child. wait_exit, terminate and the destructor signal or wait only while m_status is empty.
 * The destructor sends SIGTERM, then SIGKILL, with up to five seconds of waiting after each.
 */
#include "child_process.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/check.h"
#include "base/glib_ptr.h"

namespace pelorin::test_support {

// The pointers alias the strings' own buffers, and the const_cast is there because exec and spawn
// calls take char*; the extra reserved slot holds the terminating nullptr.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (const auto& text : strings) {
        result.push_back(const_cast<char*>(text.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           std::optional<std::vector<std::string>> env, Output output) {
    auto argv_c = c_strings(argv);
    std::vector<char*> envp;
    if (env) {
        envp = c_strings(*env);
    }
    GError* raw = nullptr;
    gint out_fd = -1;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for wait_exit's waitpid to collect; standard
    // input and standard error are inherited because their pointers are null.
    const gboolean started = g_spawn_async_with_pipes(
        nullptr, argv_c.data(), env ? envp.data() : nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        &m_pid, nullptr, output == Output::pipe ? &out_fd : nullptr, nullptr, &raw);
    GErrorPtr error(raw);
    if (!started) {
        g_printerr("cannot start %s: %s\n", argv.empty() ? "" : argv[0].c_str(),
                   error ? error->message : "");
    }
    PELORIN_CHECK(started, "a test's child process did not start");
    if (output == Output::pipe) {
        m_out = out_fd;
        // Non-blocking, so that read hands back only what is already there and never waits past
        // next_line's deadline.
        fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
    } else {
        // With no pipe, next_line returns nullopt at once instead of polling descriptor -1.
        m_eof = true;
    }
}

ChildProcess::~ChildProcess() {
    // Only a child that has not been reaped yet is signalled.
    if (!m_status) {
        ::kill(m_pid, SIGTERM);
        if (!wait_exit(5s)) {
            ::kill(m_pid, SIGKILL);
            (void)wait_exit(5s);
        }
    }
    if (m_out >= 0) {
        ::close(m_out);
    }
}

std::optional<std::string> ChildProcess::next_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Buffered lines come first, even after the end of output or the deadline; for example,
        // "a\nb" yields "a" and keeps "b". A last piece with no newline is never returned.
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
        // A timeout or a failed poll loops back, and the deadline check above then ends the loop.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t count = ::read(m_out, chunk, sizeof chunk);
        // A read of 0 means the writer closed the pipe; a negative count is ignored, and the loop
        // polls again.
        if (count == 0) {
            m_eof = true;
        } else if (count > 0) {
            m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }
}

std::optional<std::vector<std::string>> ChildProcess::lines_until(std::string_view wanted,
                                                                  std::chrono::milliseconds limit) {
    std::vector<std::string> before;
    // Each line gets the full limit again, so the whole wait can exceed `limit`; the matching line
    // is consumed and left out of the result.
    while (auto line = next_line(limit)) {
        if (*line == wanted) {
            return before;
        }
        before.push_back(*line);
    }
    return std::nullopt;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    if (m_status) {
        return m_status;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG returns at once, so the loop polls every 5 ms until the deadline.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // A child can be reaped only once, so its status is kept for later calls.
            m_status = status;
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// If the child outlives the five seconds, m_status stays empty, and the destructor tries again
// with SIGKILL.
void ChildProcess::terminate() {
    if (!m_status) {
        ::kill(m_pid, SIGTERM);
        (void)wait_exit(5s);
    }
}

}  // namespace pelorin::test_support
