// How often the program may start something outside itself (the browser, a file's
// application, the file manager) on a page's behalf. What the user asked for with a
// click or a key always goes; what a page's scripts or frames do on their own is
// bounded, so that no page can flood the desktop with programs. Main thread only.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace pelorin {

class LaunchGate {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        // Launches without a gesture that may follow each other at once.
        unsigned burst = 3;
        // Each such stretch without any launch attempt without a gesture gives one back.
        std::chrono::milliseconds quiet{1000};
    };

    LaunchGate() = default;
    explicit LaunchGate(Limits limits) : m_limits(limits), m_allowance(limits.burst) {}

    // Whether a launch may start now. With `user_gesture` always; without, while the
    // allowance lasts: it starts at `burst`, each attempt without a gesture takes one,
    // and every whole `quiet` between two such attempts gives one back (up to
    // `burst`). A steady stream of attempts therefore gets `burst` launches in all.
    bool admit(bool user_gesture, Clock::time_point now = Clock::now());

private:
    Limits m_limits;
    unsigned m_allowance = Limits{}.burst;
    std::optional<Clock::time_point> m_last_attempt;
};

// The program's one gate, shared by the navigation and the download handlers.
LaunchGate& outside_launch_gate();

// `outside_launch_gate().admit(user_gesture)`; a refusal is told on standard error as
// "not started without a user action: " followed by `what`.
bool admit_outside_launch(bool user_gesture, std::string_view what);

}  // namespace pelorin
