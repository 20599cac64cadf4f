// Milliseconds since this process was started, for the floor programs' figures.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace pelorin::floor {

inline std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A launcher that knows when it called exec passes that moment (CLOCK_MONOTONIC, in
// nanoseconds) as PELORIN_EXEC_START_NS; without it, the process's own start time from
// /proc (clock ticks since boot, so only to 10 ms) stands in.
inline double ms_since_exec() {
    if (const char* start = std::getenv("PELORIN_EXEC_START_NS"); start != nullptr) {
        char* end = nullptr;
        const long long ns = std::strtoll(start, &end, 10);
        if (end != start && *end == '\0') {
            return static_cast<double>(monotonic_ns() - ns) / 1e6;
        }
    }
    std::ifstream stat("/proc/self/stat");
    std::string text;
    std::getline(stat, text);
    // Field 22, counted after the command name in parentheses (which may hold spaces).
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && (fields >> field); ++i) {
    }
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double started_s = std::strtod(field.c_str(), nullptr) / ticks;
    const double now_s = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
    return (now_s - started_s) * 1000.0;
}

}  // namespace pelorin::floor
