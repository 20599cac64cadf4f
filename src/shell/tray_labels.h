// The labels of the tray menu, in Dutch or English after the user's locale.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTrayQuitId = "quit";

struct TrayLabels {
    std::string open;
    std::string quit;
};

// Reads one environment variable; nullopt when it is unset.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// The first of LC_ALL, LC_MESSAGES, LANG and LANGUAGE that is set, valid UTF-8 and
// not empty decides: Dutch exactly when it begins with "nl" (case significant).
bool is_dutch_locale(const EnvReader& read_env_var);
bool is_dutch_locale();

TrayLabels tray_labels(bool dutch);

}  // namespace pelorin
