/*
 * Flushes stdout and stderr by hand because _exit skips stdio's flushing; fatal stops print the
 * message, then end with 101.
 */
#include <unistd.h>

#include <cstdio>

#include "launch/launch.h"

namespace pelorin {

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

void fatal_stop(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    end_process(101);
}

}  // namespace pelorin
