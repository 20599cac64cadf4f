// Accelerator texts as pages write them, read without any GUI toolkit: what reads as an
// accelerator, with which key symbol and modifier bits, and what is dropped.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "command_args/accelerator.h"

namespace pelorin {
namespace {

// Each row pairs a text with the accelerator it must read as, or with nullopt when it must be
// dropped. Together the rows fix the grammar: modifier names in any case and any number, joined by
// '+' with optional spaces, then exactly one key name, last.
TEST(Accelerator, ModifiersFirstThenExactlyOneKey) {
    struct Row {
        std::string_view text;
        std::optional<Accelerator> expected;
    };
    // Short local names so rows can join modifier bits with '|', as ctrl | shift does for
    // "ctrl+shift+k".
    const auto ctrl = kControlModifier;
    const auto shift = kShiftModifier;
    const auto alt = kAltModifier;
    // Function keys are expected as offsets from keysym::kF1 (F5 is kF1 + 4, F24 is kF1 + 23), so
    // only F1 to F24 read. Letter keys come back lowercase, and the plus key must be spelled Plus
    // because "Ctrl++" is dropped.
    const std::array rows = {
        Row{"Ctrl+K", Accelerator{'k', ctrl}},
        Row{"ctrl+shift+k", Accelerator{'k', ctrl | shift}},
        Row{"CmdOrCtrl+F5", Accelerator{keysym::kF1 + 4, ctrl}},
        Row{"CommandOrControl+Q", Accelerator{'q', ctrl}},
        Row{"Alt+Enter", Accelerator{keysym::kReturn, alt}},
        Row{"Option+Space", Accelerator{' ', alt}},
        Row{"Super+1", Accelerator{'1', kSuperModifier}},
        Row{"Meta+Shift+Alt+Control+Home",
            Accelerator{keysym::kHome, kSuperModifier | shift | alt | ctrl}},
        Row{"Shift + Tab", Accelerator{keysym::kTab, shift}},
        Row{"F24", Accelerator{keysym::kF1 + 23, 0}},
        Row{"Esc", Accelerator{keysym::kEscape, 0}},
        Row{"Ctrl+Del", Accelerator{keysym::kDelete, ctrl}},
        Row{"Ctrl+PageDown", Accelerator{keysym::kPageDown, ctrl}},
        Row{"Ctrl+KeyA", Accelerator{'a', ctrl}},
        Row{"Ctrl+Digit7", Accelerator{'7', ctrl}},
        Row{"Ctrl+=", Accelerator{'=', ctrl}},
        Row{"Ctrl+;", Accelerator{';', ctrl}},
        Row{"Ctrl+Plus", Accelerator{'+', ctrl}},
        Row{"Ctrl+ArrowUp", Accelerator{keysym::kUp, ctrl}},
        // What does not read as an accelerator is dropped.
        Row{"", std::nullopt},
        Row{"Ctrl", std::nullopt},
        Row{"Ctrl+Shift", std::nullopt},
        Row{"K+Ctrl", std::nullopt},
        Row{"Ctrl+A+B", std::nullopt},
        Row{"Ctrl+", std::nullopt},
        Row{"Ctrl++", std::nullopt},
        Row{"Hyper+K", std::nullopt},
        Row{"Ctrl+F0", std::nullopt},
        Row{"Ctrl+F25", std::nullopt},
        Row{"Ctrl+KeyAB", std::nullopt},
        Row{"nonsense text", std::nullopt},
        Row{"Ctrl+é", std::nullopt},
    };
    // Comparing whole optionals checks two things at once: that a text reads at all, and that its
    // key symbol and modifier bits match exactly.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(parse_accelerator(row.text), row.expected);
    }
}

}  // namespace
}  // namespace pelorin
