#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "shell/tray_labels.h"

namespace pelorin {
namespace {

using Env = std::map<std::string, std::string>;

EnvReader reader(const Env& env) {
    return [&env](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

TEST(IsDutchLocale, FirstUsableVariableDecides) {
    struct Row {
        const char* what;
        Env env;
        bool dutch;
    };
    const std::array rows = {
        Row{"LANG alone", {{"LANG", "nl_NL.UTF-8"}}, true},
        Row{"LC_ALL decides over LANG", {{"LC_ALL", "C"}, {"LANG", "nl_NL.UTF-8"}}, false},
        Row{"LC_ALL Dutch over English LANG", {{"LC_ALL", "nl_BE"}, {"LANG", "en_US"}}, true},
        Row{"empty LC_ALL is skipped", {{"LC_ALL", ""}, {"LANG", "nl_BE.UTF-8"}}, true},
        Row{"LC_MESSAGES before LANG", {{"LC_MESSAGES", "en_GB"}, {"LANG", "nl_NL"}}, false},
        Row{"LANGUAGE alone", {{"LANGUAGE", "nl:en"}}, true},
        Row{"LANG before LANGUAGE", {{"LANG", "en_US"}, {"LANGUAGE", "nl"}}, false},
        Row{"upper case is not Dutch", {{"LANG", "NL"}}, false},
        Row{"nl later in the value", {{"LANG", "en_NL"}}, false},
        Row{"one byte is too short", {{"LANG", "n"}}, false},
        Row{"exactly nl", {{"LANG", "nl"}}, true},
        Row{"invalid UTF-8 is skipped", {{"LC_ALL", "en\xff"}, {"LANG", "nl_NL"}}, true},
        Row{"invalid UTF-8 that starts with nl is skipped", {{"LC_ALL", "nl\xff"}}, false},
        Row{"nothing set", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(is_dutch_locale(reader(row.env)), row.dutch);
    }
}

TEST(TrayLabels, DutchAndEnglish) {
    TrayLabels dutch = tray_labels(true);
    EXPECT_EQ(dutch.open, "Pelorin openen");
    EXPECT_EQ(dutch.quit, "Afsluiten");
    TrayLabels english = tray_labels(false);
    EXPECT_EQ(english.open, "Open Pelorin");
    EXPECT_EQ(english.quit, "Quit");
}

}  // namespace
}  // namespace pelorin
