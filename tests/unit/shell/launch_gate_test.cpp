// How many launches without a gesture the gate lets through, on a clock of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/launch_gate.h"

namespace pelorin {
namespace {

using namespace std::chrono_literals;

// One attempt at the gate: its time as an offset from the start of the case, whether it came from
// a user gesture, and whether the gate should admit it.
struct Attempt {
    std::chrono::milliseconds at;  // since the first attempt
    bool user_gesture;
    bool admitted;
};

struct GateCase {
    const char* name;
    std::vector<Attempt> attempts;
};

// Read together, the cases pin an allowance of three launches without a gesture. A one-second gap
// gives one back, a long gap refills up to three and never more, and a 900 ms rhythm earns
// nothing. Gestures are admitted even when the allowance is spent, and they do not use it up.
TEST(LaunchGate, GesturesAlwaysGoOthersWithinTheirAllowance) {
    const std::vector<GateCase> cases{
        {"a burst: three go, the rest are dropped",
         {{0ms, false, true},
          {30ms, false, true},
          {60ms, false, true},
          {90ms, false, false},
          {120ms, false, false}}},
        {"a steady stream gets no more however long it lasts",
         {{0ms, false, true},
          {900ms, false, true},
          {1800ms, false, true},
          {2700ms, false, false},
          {3600ms, false, false},
          {4500ms, false, false}}},
        {"a quiet second gives one back, only one",
         {{0ms, false, true},
          {10ms, false, true},
          {20ms, false, true},
          {1020ms, false, true},
          {1030ms, false, false}}},
        {"longer quiet gives back up to the burst",
         {{0ms, false, true},
          {10ms, false, true},
          {20ms, false, true},
          {60s, false, true},
          {60010ms, false, true},
          {60020ms, false, true},
          {60030ms, false, false}}},
        {"launches a second or more apart all go",
         {{0ms, false, true},
          {1000ms, false, true},
          {2000ms, false, true},
          {3000ms, false, true},
          {4000ms, false, true},
          {5000ms, false, true}}},
        {"the user's clicks go when the allowance is spent, and spend none",
         {{0ms, false, true},
          {10ms, true, true},
          {20ms, false, true},
          {30ms, false, true},
          {40ms, true, true},
          {50ms, false, false},
          {60ms, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new gate for each case keeps allowances from carrying over. Times are passed in as
        // start plus offset on the gate's own Clock, so the test never sleeps.
        LaunchGate gate;
        const auto start = LaunchGate::Clock::now();
        for (const auto& attempt : c.attempts) {
            SCOPED_TRACE(attempt.at.count());
            EXPECT_EQ(gate.admit(attempt.user_gesture, start + attempt.at), attempt.admitted);
        }
    }
}

}  // namespace
}  // namespace pelorin
