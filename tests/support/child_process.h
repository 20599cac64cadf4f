// A child process of a test, stopped by its process id and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::test_support {

using namespace std::chrono_literals;

// A NULL-terminated array of pointers into `strings` (which must outlive it), as exec
// and spawn calls take their arguments and environment.
std::vector<char*> c_strings(const std::vector<std::string>& strings);

class ChildProcess {
public:
    // Where the child's standard output goes: a pipe this object reads lines from, or
    // this process's own output (for a chatty service nobody reads).
    enum class Output { pipe, inherit };

    // `env` holds "NAME=value" entries; without it the child inherits this process's
    // environment. The program is looked up in PATH unless it is a path.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          std::optional<std::vector<std::string>> env = std::nullopt,
                          Output output = Output::pipe);
    // Unless it has ended already: SIGTERM, and SIGKILL when that is not enough.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // The next line of standard output, or nullopt when none came within `limit` or
    // the output ended.
    std::optional<std::string> next_line(std::chrono::milliseconds limit = 10s);

    // Reads lines until one equals `wanted`; the lines before it, or nullopt.
    std::optional<std::vector<std::string>> lines_until(std::string_view wanted,
                                                        std::chrono::milliseconds limit = 10s);

    // The wait status once the child has ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s);

    // SIGTERM, then waits a while for the end.
    void terminate();

private:
    pid_t m_pid = 0;
    int m_out = -1;
    std::string m_buffer;
    bool m_eof = false;
    std::optional<int> m_status;
};

}  // namespace pelorin::test_support
