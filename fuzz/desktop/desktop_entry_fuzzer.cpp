// The desktop entries this program keeps for itself: the link-handler entry (read back
// from the user's applications folder, where any program may have rewritten it) and
// the start-at-login entry (written from the program path and launch arguments).
//
// Reader: whatever parses must serialise to a text that parses to the same sections
// and keys, and registering the link scheme must leave an entry that a second
// registration leaves alone. Writers: what they write, the reader reads back as it was
// given (names through the string escapes, Exec lines through the quoting rules).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/autostart.h"
#include "desktop/desktop_entry.h"
#include "desktop/environment.h"
#include "desktop/link_registration.h"
#include "fuzz_check.h"

namespace {

using namespace pelorin::desktop;

constexpr std::string_view kSection = "Desktop Entry";

bool same_entries(const DesktopEntryFile& a, const DesktopEntryFile& b) {
    if (a.sections().size() != b.sections().size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.sections().size(); ++i) {
        const auto& left = a.sections()[i];
        const auto& right = b.sections()[i];
        if (left.name != right.name || left.keys.size() != right.keys.size()) {
            return false;
        }
        for (std::size_t k = 0; k < left.keys.size(); ++k) {
            if (left.keys[k].name != right.keys[k].name ||
                left.keys[k].value != right.keys[k].value) {
                return false;
            }
        }
    }
    return true;
}

// A value of type string as a desktop reads it: \s \n \t \r \\ and nothing else.
std::string unescape_string(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            switch (raw[i + 1]) {
                case 's':
                    out += ' ';
                    ++i;
                    continue;
                case 'n':
                    out += '\n';
                    ++i;
                    continue;
                case 't':
                    out += '\t';
                    ++i;
                    continue;
                case 'r':
                    out += '\r';
                    ++i;
                    continue;
                case '\\':
                    out += '\\';
                    ++i;
                    continue;
                default: break;
            }
        }
        out += raw[i];
    }
    return out;
}

// The arguments of an Exec value as a desktop launcher splits them: the string escapes
// first, then blanks between arguments, double quotes around an argument with "\" before
// '"', '`', '$' and '\' inside them, and "%%" for a literal "%". nullopt for a quote left
// open. Field codes stay as written.
std::optional<std::vector<std::string>> exec_arguments(std::string_view raw) {
    const std::string line = unescape_string(raw);
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\' && i + 1 < line.size()) {
                    const char next = line[i + 1];
                    if (next == '"' || next == '`' || next == '$' || next == '\\') {
                        argument += next;
                        i += 2;
                        continue;
                    }
                }
                argument += c;
                ++i;
            }
            if (!closed) {
                return std::nullopt;
            }
        } else {
            while (i < line.size() && line[i] != ' ') {
                argument += line[i];
                ++i;
            }
        }
        std::string literal;
        for (std::size_t k = 0; k < argument.size(); ++k) {
            literal += argument[k];
            if (argument[k] == '%' && k + 1 < argument.size() && argument[k + 1] == '%') {
                ++k;
            }
        }
        arguments.push_back(std::move(literal));
    }
    return arguments;
}

std::vector<std::string> mime_list(std::string_view list) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto end = list.find(';', start);
        pieces.emplace_back(list.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return pieces;
}

// A text that the writers may be given: what the system gives as program paths and
// names, made UTF-8 as the program makes them, without NUL (no file line holds one).
// The reader takes a value that begins with a quote as quoted (the Exec rule, applied to
// every key), so a name may not begin with one: the names are the program's own.
std::string writer_text(FuzzedDataProvider& data, std::size_t length) {
    std::string text = to_utf8_lossy(data.ConsumeRandomLengthString(length));
    std::erase(text, '\0');
    return text;
}

std::string writer_name(FuzzedDataProvider& data, std::size_t length) {
    std::string text = writer_text(data, length);
    while (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        text.erase(0, 1);
    }
    return text;
}

// The entry after one registration: it names the command and the type, and a second
// registration writes nothing.
void register_once(std::optional<std::string>& current, const LinkHandlerProgram& program,
                   const std::string& mime_type) {
    const auto updated = new_entry_contents(current, program, mime_type);
    if (!updated) {
        // Left alone: a valid entry that names the type and the command already, or a
        // file without an entry section.
        FUZZ_CHECK(current.has_value());
        auto entry = DesktopEntryFile::parse(*current);
        FUZZ_CHECK(entry.has_value());
        if (entry->has_section(kSection)) {
            const auto list = mime_list(entry->value(kSection, "MimeType").value_or(""));
            FUZZ_CHECK(std::find(list.begin(), list.end(), mime_type) != list.end());
            FUZZ_CHECK(entry->raw_value(kSection, "Exec") == link_handler_command_line(program));
        }
        return;
    }
    auto rewritten = DesktopEntryFile::parse(*updated);
    FUZZ_CHECK(rewritten.has_value());
    FUZZ_CHECK(rewritten->raw_value(kSection, "Exec") == link_handler_command_line(program));
    const auto list = mime_list(rewritten->value(kSection, "MimeType").value_or(""));
    FUZZ_CHECK(std::find(list.begin(), list.end(), mime_type) != list.end());
    FUZZ_CHECK(!new_entry_contents(*updated, program, mime_type).has_value());
    current = *updated;
}

void fuzz_reader(std::string_view text) {
    const LinkHandlerProgram program{
        "/opt/Pelorin/pelorin-desktop",
        text.size() % 2 == 0 ? std::optional<std::string>("/home/u/Pelorin $1%.AppImage")
                             : std::nullopt,
        std::string("Pelorin")};

    auto entry = DesktopEntryFile::parse(text);
    if (!entry) {
        FUZZ_CHECK(!entry.error().message.empty());
    } else {
        for (const auto& section : entry->sections()) {
            for (const auto& key : section.keys) {
                FUZZ_CHECK(!key.name.empty());
                FUZZ_CHECK(entry->value(section.name, key.name).has_value());
            }
        }
        const std::string written = entry->serialize();
        auto again = DesktopEntryFile::parse(written);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(same_entries(*entry, *again));
        FUZZ_CHECK(again->serialize() == written);
    }

    // Two schemes one after the other, as a program with two link schemes registers them.
    std::optional<std::string> current = std::string(text);
    for (const std::string mime_type :
         {"x-scheme-handler/pelorin", "x-scheme-handler/pelorin-dev"}) {
        register_once(current, program, mime_type);
    }
}

void fuzz_writers(FuzzedDataProvider& data) {
    AutostartEntry autostart;
    autostart.name = writer_name(data, 64);
    autostart.program_path = writer_text(data, 128);
    const int count = data.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        autostart.launch_arguments.push_back(writer_text(data, 64));
    }
    LinkHandlerProgram program{writer_text(data, 128), std::nullopt, std::nullopt};
    if (data.ConsumeBool()) {
        program.appimage = writer_text(data, 128);
    }
    const std::string file_name = link_handler_file_name(program.program_path);
    if (data.ConsumeBool() || file_name.front() == '"' || file_name.front() == '\'') {
        program.product_name = writer_name(data, 64);
    }

    auto entry = DesktopEntryFile::parse(autostart.contents());
    FUZZ_CHECK(entry.has_value());
    FUZZ_CHECK(entry->sections().size() == 1 && entry->sections()[0].keys.size() == 7);
    FUZZ_CHECK(unescape_string(*entry->raw_value(kSection, "Name")) == autostart.name);
    auto arguments = exec_arguments(*entry->raw_value(kSection, "Exec"));
    FUZZ_CHECK(arguments.has_value());
    std::vector<std::string> expected{autostart.program_path};
    expected.insert(expected.end(), autostart.launch_arguments.begin(),
                    autostart.launch_arguments.end());
    FUZZ_CHECK(*arguments == expected);

    const std::string mime_type = "x-scheme-handler/pelorin";
    auto handler = DesktopEntryFile::parse(link_handler_entry_text(program, mime_type));
    FUZZ_CHECK(handler.has_value());
    FUZZ_CHECK(handler->sections().size() == 1 && handler->sections()[0].keys.size() == 6);
    FUZZ_CHECK(unescape_string(*handler->raw_value(kSection, "Name")) ==
               program.product_name.value_or(link_handler_file_name(program.program_path)));
    FUZZ_CHECK(handler->value(kSection, "MimeType") == mime_type);
    arguments = exec_arguments(*handler->raw_value(kSection, "Exec"));
    FUZZ_CHECK(arguments.has_value());
    // An empty APPIMAGE counts as not set.
    const bool from_appimage = program.appimage && !program.appimage->empty();
    FUZZ_CHECK(*arguments == std::vector<std::string>{
                                 from_appimage ? *program.appimage : program.program_path, "%u"});
    FUZZ_CHECK(
        !new_entry_contents(link_handler_entry_text(program, mime_type), program, mime_type));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // The bytes are read twice: as an entry file, and as the writers' inputs.
    fuzz_reader(std::string_view(reinterpret_cast<const char*>(bytes), size));
    FuzzedDataProvider data(bytes, size);
    fuzz_writers(data);
    return 0;
}
