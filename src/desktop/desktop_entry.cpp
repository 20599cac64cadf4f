/*
 * Parses desktop entry text into ordered sections of raw key/value pairs, lets callers read,
 * unquote, set and remove keys, and writes the sections back as text. Values are stored as written
 * and unquote_value is applied only when value() reads them, so serialize() reproduces untouched
 * keys. The second half builds text for new entries: exec_argument quotes and escapes one Exec
 * argument, and escape_string_value escapes a string value.
 */
#include "desktop/desktop_entry.h"

#include <glib.h>

#include <algorithm>

#include "base/check.h"

namespace pelorin::desktop {

namespace {

// Only space and tab count as blanks here, not other white space.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Line numbers start at 1 and count every line, blank and comment lines included.
Error line_error(std::size_t line_number, std::string_view what) {
    return Error{fmt::format("line {}: {}", line_number, what)};
}

}  // namespace

std::optional<std::string> unquote_value(std::string_view raw) {
    // Empty text or text not starting with a quote comes back unchanged.
    if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) {
        return std::string(raw);
    }
    const char quote = raw.front();
    // The first matching quote closes the value, with no escape for the quote itself: "ab"cd reads
    // as abcd.
    const auto closing = raw.find(quote, 1);
    if (closing == std::string_view::npos) {
        return std::nullopt;
    }
    std::string value(raw.substr(1, closing - 1));
    value.append(raw.substr(closing + 1));
    return value;
}

Result<DesktopEntryFile> DesktopEntryFile::parse(std::string_view text) {
    // The whole text is checked once up front, so every line and value taken from it is UTF-8.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return fail("not UTF-8 text");
    }
    DesktopEntryFile file;
    // Points into m_sections; it is reassigned straight from emplace_back's result, so a move of
    // the vector never leaves it stale.
    Section* current = nullptr;
    std::size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed still counts, and a final line feed adds no empty line
        // because the loop stops on empty text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Carriage returns at the end go with the blanks, in any mix: a value cannot
        // end in one, since a rewritten file would end its line there.
        while (!line.empty() && (line.back() == '\r' || is_blank(line.back()))) {
            line.remove_suffix(1);
        }
        // Trailing blanks and carriage returns are already gone; only the leading blanks remain to
        // strip.
        line = trim_blanks(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            // An empty name is accepted: "[]" opens a section whose name is empty text.
            if (line.back() != ']' || line.size() < 2) {
                return std::unexpected(line_error(line_number, "section header without \"]\""));
            }
            const std::string_view name = line.substr(1, line.size() - 2);
            // A repeated header reopens the earlier section, so its later keys join the first one.
            current = file.find(name);
            if (current == nullptr) {
                current = &file.m_sections.emplace_back(Section{std::string(name), {}});
            }
            continue;
        }
        // The first "=" splits, so a value may hold "=": "a=b=c" gives key a with value b=c.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            return std::unexpected(line_error(line_number, "neither a section nor a key"));
        }
        const std::string_view name = trim_blanks(line.substr(0, equals));
        const std::string_view value = trim_blanks(line.substr(equals + 1));
        if (name.empty()) {
            return std::unexpected(line_error(line_number, "a key without a name"));
        }
        if (current == nullptr) {
            return std::unexpected(line_error(line_number, "a key outside any section"));
        }
        // The quote is only checked here; the stored value keeps its quote characters.
        if (!unquote_value(value)) {
            return std::unexpected(line_error(line_number, "a quote without its closing quote"));
        }
        // A repeated key is overwritten where it first stood.
        auto existing = std::find_if(current->keys.begin(), current->keys.end(),
                                     [&](const Key& key) { return key.name == name; });
        if (existing != current->keys.end()) {
            existing->value = std::string(value);
        } else {
            current->keys.push_back(Key{std::string(name), std::string(value)});
        }
    }
    return file;
}

DesktopEntryFile::Section* DesktopEntryFile::find(std::string_view section) {
    auto found = std::find_if(m_sections.begin(), m_sections.end(),
                              [&](const Section& s) { return s.name == section; });
    return found == m_sections.end() ? nullptr : &*found;
}

const DesktopEntryFile::Section* DesktopEntryFile::find(std::string_view section) const {
    auto found = std::find_if(m_sections.begin(), m_sections.end(),
                              [&](const Section& s) { return s.name == section; });
    return found == m_sections.end() ? nullptr : &*found;
}

bool DesktopEntryFile::has_section(std::string_view section) const {
    return find(section) != nullptr;
}

std::optional<std::string> DesktopEntryFile::raw_value(std::string_view section,
                                                       std::string_view key) const {
    const Section* found = find(section);
    if (found == nullptr) {
        return std::nullopt;
    }
    for (const Key& entry : found->keys) {
        // Key names compare exactly, case included; the first match is returned.
        if (entry.name == key) {
            return entry.value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> DesktopEntryFile::value(std::string_view section,
                                                   std::string_view key) const {
    auto raw = raw_value(section, key);
    if (!raw) {
        return std::nullopt;
    }
    // parse() refused every value whose quote is not closed.
    return unquote_value(*raw);
}

void DesktopEntryFile::set(std::string_view section, std::string name, std::string value) {
    Section* found = find(section);
    // A missing section fails the check instead of being created.
    PELORIN_CHECK(found != nullptr, "desktop entry: setting a key of a missing section");
    // Unlike parse, which keeps a repeated key in place, set drops every entry of that name before
    // appending the new one.
    std::erase_if(found->keys, [&](const Key& key) { return key.name == name; });
    found->keys.push_back(Key{std::move(name), std::move(value)});
}

bool DesktopEntryFile::remove(std::string_view section, std::string_view key) {
    Section* found = find(section);
    if (found == nullptr) {
        return false;
    }
    // erase_if returns the number removed, so more than zero means the key existed.
    return std::erase_if(found->keys, [&](const Key& entry) { return entry.name == key; }) > 0;
}

std::string DesktopEntryFile::serialize() const {
    std::string text;
    bool first = true;
    for (const Section& section : m_sections) {
        // The separator goes before every section but the first, so the text ends with one line
        // feed, and an empty file gives empty text.
        if (!first) {
            text += '\n';
        }
        first = false;
        text += '[';
        text += section.name;
        text += "]\n";
        for (const Key& key : section.keys) {
            text += key.name;
            text += '=';
            text += key.value;
            text += '\n';
        }
    }
    return text;
}

namespace {

// Any one of these characters forces the whole argument to be quoted; "%" and a carriage return
// are not among them.
bool is_reserved_in_exec(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '"':
        case '\'':
        case '\\':
        case '>':
        case '<':
        case '~':
        case '|':
        case '&':
        case ';':
        case '$':
        case '*':
        case '?':
        case '#':
        case '(':
        case ')':
        case '`': return true;
        default: return false;
    }
}

// The string escapes, plus "%%" for the Exec key's field codes.
void append_exec_value_char(std::string& out, char c) {
    switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '%': out += "%%"; break;
        default: out += c; break;
    }
}

}  // namespace

std::string exec_argument(std::string_view argument, Quoting quoting) {
    // An empty argument exists only between quotes: written bare, it would vanish and
    // the next argument would take its place.
    const bool quote = quoting == Quoting::always || argument.empty() ||
                       std::any_of(argument.begin(), argument.end(), is_reserved_in_exec);
    std::string out;
    out.reserve(argument.size() + 2);
    // Unquoted, only the string escapes and the doubling of "%" apply: 50% becomes 50%%.
    if (!quote) {
        for (const char c : argument) {
            append_exec_value_char(out, c);
        }
        return out;
    }
    out += '"';
    for (const char c : argument) {
        // The quoting backslash is itself escaped as a string value, so a"b becomes "a\\"b" in the
        // file.
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            append_exec_value_char(out, '\\');
        }
        append_exec_value_char(out, c);
    }
    out += '"';
    return out;
}

std::string escape_string_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Spaces at either end would be trimmed by a reader of the file.
    const auto last = text.find_last_not_of(' ');
    // trailing is the index just after the last non-space; for all-space text it is the full
    // length, so every space counts as leading. Example: "  a b " gives \s\sa b\s, and the inner
    // space stays plain.
    const std::size_t trailing = last == std::string_view::npos ? text.size() : last + 1;
    bool leading = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((leading || i >= trailing) && c == ' ') {
            out += "\\s";
            continue;
        }
        // Leading ends at the first character that is not a space, so inner spaces stay plain.
        leading = false;
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace pelorin::desktop
