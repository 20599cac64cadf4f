// Keyboard accelerators as pages write them: modifier names first, then exactly one
// key, joined by "+" ("Ctrl+Shift+K", "CmdOrCtrl+F5", "Alt+Enter"); names are not
// case-sensitive. Knows no GUI toolkit: keys and modifiers are numbered as the
// windowing system numbers them (X key symbols, GDK's modifier bits), so the menus
// hand them to GTK as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelorin {

// Modifier bits.
inline constexpr std::uint32_t kShiftModifier = 1U << 0;
inline constexpr std::uint32_t kControlModifier = 1U << 2;
inline constexpr std::uint32_t kAltModifier = 1U << 3;
inline constexpr std::uint32_t kSuperModifier = 1U << 26;

// Key symbols of the keys that are not a printable character (a printable ASCII
// character is its own symbol).
namespace keysym {
inline constexpr std::uint32_t kBackSpace = 0xff08;
inline constexpr std::uint32_t kTab = 0xff09;
inline constexpr std::uint32_t kReturn = 0xff0d;
inline constexpr std::uint32_t kEscape = 0xff1b;
inline constexpr std::uint32_t kHome = 0xff50;
inline constexpr std::uint32_t kLeft = 0xff51;
inline constexpr std::uint32_t kUp = 0xff52;
inline constexpr std::uint32_t kRight = 0xff53;
inline constexpr std::uint32_t kDown = 0xff54;
inline constexpr std::uint32_t kPageUp = 0xff55;
inline constexpr std::uint32_t kPageDown = 0xff56;
inline constexpr std::uint32_t kEnd = 0xff57;
inline constexpr std::uint32_t kInsert = 0xff63;
inline constexpr std::uint32_t kF1 = 0xffbe;  // F1 to F24 follow one another
inline constexpr std::uint32_t kDelete = 0xffff;
}  // namespace keysym

struct Accelerator {
    std::uint32_t key = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const Accelerator&) const = default;
};

// nullopt for a text that does not read as one: callers drop it without an error.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace pelorin
