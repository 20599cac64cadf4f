// user-dirs.dirs, as the download and path commands read it: a folder comes back as an
// absolute path (under the home folder for "$HOME/..."), never longer than its line
// allows, and a line written by the convention's rules reads back as the folder it
// names, whatever came before it in the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/xdg_dirs.h"
#include "fuzz_check.h"

namespace {

using namespace pelorin::desktop;

// The value as the writer of user-dirs.dirs quotes it: "\" before '"', "\", "$" and "`".
std::string quoted(std::string_view folder) {
    std::string out = "\"";
    for (const char c : folder) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// A folder read from the text is absolute, the home folder for "$HOME" alone, or under
// the home folder for "$HOME/...";
// it never holds more than the text and the home folder together.
void check_found(std::string_view text, std::string_view name,
                 std::optional<std::string_view> home) {
    const auto found = find_user_directory(text, name, home);
    if (!found) {
        return;
    }
    const bool is_home = home && *found == *home;
    const bool under_home = home && found->starts_with(std::string(*home) + "/");
    FUZZ_CHECK(found->starts_with('/') || is_home || under_home);
    FUZZ_CHECK(found->size() <= text.size() + (home ? home->size() + 1 : 0));
    // One line's value: no line feed but what the home folder brings.
    const std::string_view value = is_home      ? std::string_view()
                                   : under_home ? std::string_view(*found).substr(home->size() + 1)
                                                : std::string_view(*found);
    FUZZ_CHECK(value.find('\n') == std::string_view::npos);
}

// A line of the writer's after the text reads back as its folder: the last matching
// line wins.
void check_written(FuzzedDataProvider& data, std::string text) {
    static constexpr const char* kNames[] = {"DOWNLOAD", "DOCUMENTS", "MUSIC",     "PICTURES",
                                             "VIDEOS",   "DESKTOP",   "TEMPLATES", "PUBLICSHARE"};
    const std::string name =
        data.ConsumeBool() ? data.PickValueInArray(kNames) : data.ConsumeRandomLengthString(12);
    std::optional<std::string> home;
    if (data.ConsumeBool()) {
        home = data.ConsumeBool() ? "/home/u" : data.ConsumeRandomLengthString(32);
    }
    std::string folder = data.ConsumeRandomLengthString(64);
    const bool relative = home && data.ConsumeBool();
    if (name.find('\n') != std::string::npos || folder.find('\n') != std::string::npos) {
        return;
    }
    if (!relative) {
        folder.insert(folder.begin(), '/');
    }
    const auto home_view = home ? std::optional<std::string_view>(*home) : std::nullopt;
    check_found(text, name, home_view);
    if (!text.empty() && !text.ends_with('\n')) {
        text += '\n';
    }
    const std::string value = quoted(folder);
    text += "XDG_" + name + "_DIR=" + (relative ? "\"$HOME/" + value.substr(1) : value) + "\n";
    const auto written = find_user_directory(text, name, home_view);
    FUZZ_CHECK(written.has_value());
    FUZZ_CHECK(*written == (relative ? *home + "/" + folder : folder));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // The bytes are read twice: as a whole file, and as a name, a home folder, a folder
    // to write and the file before it.
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    for (const char* name : {"DOWNLOAD", "DOCUMENTS", "MUSIC", "PICTURES"}) {
        check_found(text, name, std::string_view("/home/u"));
        check_found(text, name, std::nullopt);
    }
    FuzzedDataProvider data(bytes, size);
    std::string before = data.ConsumeRandomLengthString(512);
    check_written(data, std::move(before));
    return 0;
}
