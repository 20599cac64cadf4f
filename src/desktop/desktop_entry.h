// Reading and writing the desktop entry files that this program keeps for itself (the
// link handler and the start-at-login entry), and quoting of Exec arguments.
//
// The reader is deliberately small: sections, keys with values, comments and blank
// lines. Values are held exactly as they stand in the file, so that rewriting an entry
// changes only the keys that were set, never the spelling of the others. Plain data:
// not shared between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelorin::desktop {

class DesktopEntryFile {
public:
    struct Key {
        std::string name;
        std::string value;  // as written in the file, after the "=" and leading blanks
    };
    struct Section {
        std::string name;
        std::vector<Key> keys;
    };

    // Every line is a section header "[name]", a "key=value" line, a comment ("#" or
    // ";" first) or blank. Anything else, a key before the first section, text that is
    // not UTF-8, or a quoted value without its closing quote makes the text unusable;
    // the error says where. A repeated section continues the first one; a repeated key
    // keeps its first place and its last value.
    [[nodiscard]] static Result<DesktopEntryFile> parse(std::string_view text);

    const std::vector<Section>& sections() const { return m_sections; }
    bool has_section(std::string_view section) const;
    // The value as written, or nullopt when the section or key is missing.
    std::optional<std::string> raw_value(std::string_view section, std::string_view key) const;
    // The value as read: one that begins with a double or single quote loses its quote
    // characters (the text up to the matching closing quote, joined with the rest).
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Sets a key anew: it moves to the end of its section. The section must exist.
    void set(std::string_view section, std::string name, std::string value);
    // Returns whether the key was there.
    bool remove(std::string_view section, std::string_view key);

    // Every section in order: "[name]", then one "key=value" line per key, every line
    // ended by a line feed, one empty line between sections. Nothing is escaped.
    std::string serialize() const;

private:
    Section* find(std::string_view section);
    const Section* find(std::string_view section) const;

    std::vector<Section> m_sections;
};

// The reading rule for one value: see DesktopEntryFile::value. nullopt when a quote is
// not closed.
std::optional<std::string> unquote_value(std::string_view raw);

enum class Quoting {
    when_needed,  // only an empty argument or one that holds a reserved character is quoted
    always,
};

// One argument of an Exec key, as it is written into the file. Desktop Entry
// Specification, "The Exec key":
//   "Arguments may be quoted in whole. If an argument contains a reserved character the
//   argument must be quoted. [...] Quoting must be done by enclosing the argument
//   between double quotes and escaping the double quote character, backtick character
//   ("`"), dollar sign ("$") and backslash character ("\") by preceding it with an
//   additional backslash character. [...] Reserved characters are space (" "), tab,
//   newline, double quote, single quote ("'"), backslash character ("\"), greater-than
//   sign (">"), less-than sign ("<"), tilde ("~"), vertical bar ("|"), ampersand ("&"),
//   semicolon (";"), dollar sign ("$"), asterisk ("*"), question mark ("?"), hash mark
//   ("#"), parenthesis ("(") and (")") and backtick character ("`")."
//   "the general escape rule for values of type string states that the backslash
//   character can be escaped as ("\\") as well and that this escape rule is applied
//   before the quoting rule."
//   "Literal percentage characters must be escaped as %%."
// So the quoted argument is then escaped as a string value (a backslash becomes "\\",
// a line feed "\n", a tab "\t", a carriage return "\r") and every "%" doubled.
std::string exec_argument(std::string_view argument, Quoting quoting);

// A value of type string, Desktop Entry Specification, "Possible value types":
//   "The escape sequences \s, \n, \t, \r, and \\ are supported for values of type
//   string and localestring, meaning ASCII space, newline, tab, carriage return, and
//   backslash, respectively."
// Leading and trailing spaces are written as "\s" so that they survive the readers'
// trimming.
std::string escape_string_value(std::string_view text);

}  // namespace pelorin::desktop
