/*
 * Checks two start-up helpers of the main window: whether the argument list asks for a hidden
 * start, and the user agent string built for the web view.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "shell/main_window.h"

namespace pelorin {
namespace {

struct HiddenCase {
    std::vector<std::string> args;
    bool hidden;
};

// Only an element equal byte for byte to "--hidden" hides the window. The NUL row builds a 9-byte
// std::string, so the trailing NUL stays in the argument and spoils the match. Other arguments,
// even invalid UTF-8 ones, do not stop the match, and an empty list is not hidden.
TEST(MainWindow, OnlyTheExactHiddenArgumentHidesTheWindow) {
    const std::array cases{
        HiddenCase{{"/usr/bin/pelorin-desktop"}, false},
        HiddenCase{{"/usr/bin/pelorin-desktop", "--hidden"}, true},
        HiddenCase{{"/usr/bin/pelorin-desktop", "x", "--hidden"}, true},
        HiddenCase{{"/usr/bin/pelorin-desktop", "--hidden", "--hidden"}, true},
        HiddenCase{{"/usr/bin/pelorin-desktop", "--Hidden"}, false},
        HiddenCase{{"/usr/bin/pelorin-desktop", "--hidden=1"}, false},
        HiddenCase{{"/usr/bin/pelorin-desktop", "-hidden"}, false},
        HiddenCase{{"/usr/bin/pelorin-desktop", " --hidden"}, false},
        HiddenCase{{"/usr/bin/pelorin-desktop", std::string("--hidden\0", 9)}, false},
        HiddenCase{{"/usr/bin/pelorin-desktop", "\xff\xfe", "--hidden"}, true},
        HiddenCase{{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        EXPECT_EQ(starts_hidden(c.args), c.hidden);
    }
}

TEST(MainWindow, UserAgentIsTheThreePiecesJoined) {
    EXPECT_EQ(compose_user_agent(),
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "PelorinDesktop/0.1.1");
}

}  // namespace
}  // namespace pelorin
