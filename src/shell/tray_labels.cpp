/*
 * Picks Dutch or English tray labels from the first usable locale variable.
 */
#include "shell/tray_labels.h"

#include <glib.h>

#include <array>
#include <cstdlib>

namespace pelorin {

bool is_dutch_locale(const EnvReader& read_env_var) {
    // For example, with LC_ALL unset, LC_MESSAGES empty and LANG="nl_NL.UTF-8", the answer is
    // true, whatever LANGUAGE says.
    static constexpr std::array<const char*, 4> kVariables = {"LC_ALL", "LC_MESSAGES", "LANG",
                                                              "LANGUAGE"};
    for (const char* name : kVariables) {
        std::optional<std::string> value = read_env_var(name);
        // Unset, empty or invalid UTF-8 values are skipped, and the next variable is tried.
        if (!value || value->empty() ||
            !g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) {
            continue;
        }
        // Only the first usable variable counts, as the C library would decide.
        return value->starts_with("nl");
    }
    return false;
}

bool is_dutch_locale() {
    return is_dutch_locale([](const char* name) -> std::optional<std::string> {
        // Adapts getenv to the reader: unset gives nullopt, and the value is copied.
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

TrayLabels tray_labels(bool dutch) {
    if (dutch) {
        return {.open = "Pelorin openen", .quit = "Afsluiten"};
    }
    return {.open = "Open Pelorin", .quit = "Quit"};
}

}  // namespace pelorin
