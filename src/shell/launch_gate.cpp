/*
 * Decides whether a launch outside the program may start. A user gesture always passes; other
 * attempts draw on an allowance that quiet time since the last such attempt refills. One
 * function-local gate is shared by every caller, and a refusal is reported on standard error.
 */
#include "shell/launch_gate.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pelorin {

bool LaunchGate::admit(bool user_gesture, Clock::time_point now) {
    if (user_gesture) {
        return true;
    }
    if (m_last_attempt && now > *m_last_attempt) {
        // Each ungestured attempt, a refused one too, restarts the clock, so a part stretch is
        // lost. Example: with quiet 1000 ms, an attempt 2500 ms after the last gives back 2,
        // capped at burst. A `now` not after the last attempt gives nothing back.
        const auto quiet_stretches =
            static_cast<unsigned long long>((now - *m_last_attempt) / m_limits.quiet);
        m_allowance = static_cast<unsigned>(
            std::min<unsigned long long>(m_limits.burst, m_allowance + quiet_stretches));
    }
    m_last_attempt = now;
    if (m_allowance == 0) {
        return false;
    }
    --m_allowance;
    return true;
}

LaunchGate& outside_launch_gate() {
    static LaunchGate gate;
    return gate;
}

bool admit_outside_launch(bool user_gesture, std::string_view what) {
    if (outside_launch_gate().admit(user_gesture)) {
        return true;
    }
    const std::string line = "not started without a user action: " + std::string(what) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return false;
}

}  // namespace pelorin
