/*
 * Turns an accelerator text into a key symbol and a modifier mask. parse_accelerator splits the
 * text on every "+", then trims and upper-cases each piece. It ORs in the modifier bit of every
 * piece but the last and reads the last piece as the key. An empty piece, an unknown modifier or
 * an unknown key makes the whole text nullopt. Because pieces are upper-cased first, modifier_of
 * and key_of compare only against upper-case spellings, and character_key lowers letters back. For
 * "Ctrl+Shift+K" the pieces are CTRL, SHIFT and K, giving modifiers 4|1 = 5 and key 'k'.
 */
#include "command_args/accelerator.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace pelorin {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative
        // values, which it does not accept.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Takes an already upper-cased name, and several spellings share one bit: "CmdOrCtrl" and "Ctrl"
// give the same accelerator, while "Cmd" is Super, not Control.
std::optional<std::uint32_t> modifier_of(const std::string& name) {
    if (name == "SHIFT") {
        return kShiftModifier;
    }
    if (name == "CTRL" || name == "CONTROL" || name == "COMMANDORCONTROL" ||
        name == "COMMANDORCTRL" || name == "CMDORCTRL" || name == "CMDORCONTROL") {
        return kControlModifier;
    }
    if (name == "ALT" || name == "OPTION") {
        return kAltModifier;
    }
    if (name == "SUPER" || name == "META" || name == "COMMAND" || name == "CMD") {
        return kSuperModifier;
    }
    return std::nullopt;
}

// A printable ASCII character is its own key symbol; letters as the unshifted key.
std::uint32_t character_key(unsigned char c) { return static_cast<std::uint32_t>(std::tolower(c)); }

std::optional<std::uint32_t> key_of(const std::string& name) {
    // A single character is its own symbol only for letters, digits and the listed punctuation.
    // "+" never arrives here because the splitter cuts on it, so that key is written "Plus".
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (std::isalnum(c) ||
            std::string_view("=-,./;'[]\\`").find(name[0]) != std::string_view::npos) {
            return character_key(c);
        }
        return std::nullopt;
    }
    // Key codes as pages may name them: "KeyA", "Digit1".
    if (name.size() == 4 && name.starts_with("KEY") &&
        std::isalpha(static_cast<unsigned char>(name[3]))) {
        return character_key(static_cast<unsigned char>(name[3]));
    }
    if (name.size() == 6 && name.starts_with("DIGIT") &&
        std::isdigit(static_cast<unsigned char>(name[5]))) {
        return character_key(static_cast<unsigned char>(name[5]));
    }
    // F1 to F24: the digits after F build a number, and a leading zero is refused. So "F5" gives
    // kF1 + 4, while "F0", "F01" and "F25" give nullopt. A lone "F" has size 1 and reads as the
    // letter key.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int number = 0;
        for (char c : name.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                return std::nullopt;
            }
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24 && name[1] != '0') {
            return keysym::kF1 + static_cast<std::uint32_t>(number - 1);
        }
        return std::nullopt;
    }
    struct Named {
        std::string_view name;
        std::uint32_t key;
    };
    static constexpr std::array<Named, 27> kNamed = {{
        {"SPACE", ' '},
        {"ENTER", keysym::kReturn},
        {"RETURN", keysym::kReturn},
        {"TAB", keysym::kTab},
        {"BACKSPACE", keysym::kBackSpace},
        {"DELETE", keysym::kDelete},
        {"DEL", keysym::kDelete},
        {"ESC", keysym::kEscape},
        {"ESCAPE", keysym::kEscape},
        {"INSERT", keysym::kInsert},
        {"HOME", keysym::kHome},
        {"END", keysym::kEnd},
        {"PAGEUP", keysym::kPageUp},
        {"PAGEDOWN", keysym::kPageDown},
        {"UP", keysym::kUp},
        {"DOWN", keysym::kDown},
        {"LEFT", keysym::kLeft},
        {"RIGHT", keysym::kRight},
        {"ARROWUP", keysym::kUp},
        {"ARROWDOWN", keysym::kDown},
        {"ARROWLEFT", keysym::kLeft},
        {"ARROWRIGHT", keysym::kRight},
        {"PLUS", '+'},
        {"MINUS", '-'},
        {"EQUAL", '='},
        {"COMMA", ','},
        {"PERIOD", '.'},
    }};
    // Linear search; the table's names are upper case to match the upper-cased tokens.
    for (const Named& named : kNamed) {
        if (named.name == name) {
            return named.key;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // Each pass takes the text up to the next "+". Empty text, a leading or trailing "+", or "++"
    // yields an empty piece and ends parsing with nullopt, so "Ctrl++" is refused.
    while (true) {
        std::size_t plus = text.find('+', start);
        std::string_view token = trim(text.substr(
            start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (token.empty()) {
            return std::nullopt;
        }
        tokens.push_back(upper(token));
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    Accelerator accelerator;
    // Every token but the last must be a modifier. The bits are ORed, so a repeated modifier
    // changes nothing, and a one-token text has no modifiers.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        auto modifier = modifier_of(tokens[i]);
        if (!modifier) {
            return std::nullopt;
        }
        accelerator.modifiers |= *modifier;
    }
    // tokens is never empty here, because the loop above either pushes a token or returns.
    auto key = key_of(tokens.back());
    if (!key) {
        return std::nullopt;
    }
    accelerator.key = *key;
    return accelerator;
}

}  // namespace pelorin
