// Ending the process from start-up, where nothing of the partly built program may run
// on: no static destructor, no further handler.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace pelorin {

// Flushes the standard streams and ends the process with `code` at once. Background
// threads (D-Bus services, the task runtime) may still run: no static destructor may
// run under their feet.
[[noreturn]] inline void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

// Writes the message and a line end to standard error and ends the process with 101.
// One write for the whole line, so that the output of other processes on the same
// stream cannot land inside it.
[[noreturn]] inline void fatal_stop(std::string_view message) {
    try {
        std::string line(message);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
        // No memory for the copy: the message in two writes.
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
    }
    end_process(101);
}

}  // namespace pelorin
