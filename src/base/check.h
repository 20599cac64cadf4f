// Broken invariants are programmer errors: they stop the program with a fixed message.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace pelorin {

[[noreturn]] inline void invariant_failed(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace pelorin

#define PELORIN_CHECK(condition, message)         \
    do {                                          \
        if (!(condition)) {                       \
            ::pelorin::invariant_failed(message); \
        }                                         \
    } while (false)
