// Runs one of the desktop's command-line tools ("xdg-mime", "update-desktop-database")
// with an argument vector, never through a shell, and waits for it for a bounded time.
// Safe from any thread: nothing here touches GTK or shared state.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desktop/environment.h"

namespace pelorin::desktop {

struct ToolRun {
    enum class Start {
        started,
        not_installed,  // the program was not found
        failed,         // found but could not be started; `start_error` says why
    };
    Start start = Start::started;
    std::string start_error;  // the operating system's text when not started
    int wait_status = 0;      // as waitpid reports it, when started
    bool timed_out = false;   // still running at the time limit, so stopped
    std::string output;       // standard output, when it was captured

    bool started() const { return start == Start::started; }
    bool succeeded() const;
    // Set only when the tool ended with a plain exit status.
    std::optional<int> exit_code() const;
};

enum class Output {
    inherit,  // the child writes to this process's standard output
    capture,  // collected into ToolRun::output
};

// These tools answer in well under a second; one that hangs (a broken desktop database,
// a stuck file system) must not hold a worker of the task runtime for longer. The bound
// of the page's commands.
inline constexpr std::chrono::milliseconds tool_time_limit{5000};

// Start-up waits for the tools however long they take on a slow or loaded desktop (a
// large applications folder, a cold disk); this bound is only against one that never
// ends, which would otherwise keep an invisible program from ever showing its window.
inline constexpr std::chrono::milliseconds start_up_tool_time_limit{std::chrono::minutes(5)};

// Runs `program` (looked up in PATH of `env`) with `args`, in environment `env`, with
// this process's standard input and error, and waits for it to end. The tool runs as
// the leader of a process group of its own; when it has not ended within `time_limit`
// the whole group is killed and the run is marked `timed_out`.
ToolRun run_tool(std::string_view program, const std::vector<std::string>& args,
                 const Environment& env, Output output = Output::inherit,
                 std::chrono::milliseconds time_limit = tool_time_limit);

// "exit status: 1", "signal: 9 (SIGKILL)": how a wait status reads to a person.
std::string describe_wait_status(int wait_status);

// "OS command `NAME` failed: " followed by the wait status.
Error tool_failed(std::string_view program, int wait_status);

// The usual reading of a run: a start failure is the system's text, an unsuccessful
// end is `tool_failed`, a run stopped at its time limit is "OS command `NAME` failed: "
// followed by "still running at its time limit, stopped".
[[nodiscard]] Status require_success(std::string_view program, const ToolRun& run);

}  // namespace pelorin::desktop
