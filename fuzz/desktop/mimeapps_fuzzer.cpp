// mimeapps.list and mimeinfo.cache as the link commands read them: files that the
// desktop and every other program write. The default a list names is the program only
// while a line there names it. Taking this program out of mimeapps.list must
// change nothing but the lines of its link type, never grow the file, leave no line
// there that still names the program, and find nothing left to take out a second time.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/link_registration.h"
#include "fuzz_check.h"

namespace {

using namespace pelorin::desktop;

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_ascii_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Every line of `after` is a line of `before`, in the same order, or a new value for the
// MIME type's key in place of one.
void check_only_type_lines_changed(std::string_view before, std::string_view after,
                                   std::string_view mime_type) {
    const auto old_lines = lines_of(before);
    const auto new_lines = lines_of(after);
    std::size_t next = 0;
    for (const auto line : old_lines) {
        if (next < new_lines.size() && new_lines[next] == line) {
            ++next;
            continue;
        }
        // A changed or dropped line was one of the type's.
        const auto equals = line.find('=');
        FUZZ_CHECK(equals != std::string_view::npos);
        FUZZ_CHECK(trim_ascii(line.substr(0, equals)).find(mime_type) != std::string_view::npos);
        if (next < new_lines.size() && new_lines[next].starts_with(std::string(mime_type) + "=")) {
            ++next;
        }
    }
    FUZZ_CHECK(next == new_lines.size());
}

void fuzz_with(std::string_view text, std::string_view mime_type, std::string_view file_name) {
    const auto rewritten = mimeapps_without(text, mime_type, file_name);
    if (rewritten) {
        FUZZ_CHECK(rewritten->size() <= text.size());
        check_only_type_lines_changed(text, *rewritten, mime_type);
        FUZZ_CHECK(!mimeapps_without(*rewritten, mime_type, file_name).has_value());
        // Taken out, the program is no longer the default either.
        FUZZ_CHECK(mimeapps_default(*rewritten, mime_type) != file_name);
    }
    if (mimeapps_default(text, mime_type) == file_name) {
        FUZZ_CHECK(rewritten.has_value());
    }
    if (cache_lists(text, mime_type, file_name)) {
        FUZZ_CHECK(text.find(mime_type) != std::string_view::npos);
        FUZZ_CHECK(text.find(file_name) != std::string_view::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    fuzz_with(text, "x-scheme-handler/pelorin", "pelorin-desktop-handler.desktop");
    // The program file's name is the system's: any text but "/".
    fuzz_with(text, "x-scheme-handler/a", "a");
    return 0;
}
