/*
 * Creates HOME and four XDG base folders in a fresh temporary folder, points each variable at its
 * folder, and stops the program when a folder or variable cannot be set.
 */
#include "private_home.h"

#include <glib.h>

#include <array>
#include <utility>

#include "base/check.h"

namespace pelorin::test_support {

PrivateHome::PrivateHome() {
    const std::array<std::pair<const char*, const char*>, 5> folders{{
        {"HOME", ""},
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_STATE_HOME", ".local/state"},
        {"XDG_CACHE_HOME", ".cache"},
    }};
    for (const auto& [variable, under_home] : folders) {
        // HOME pairs with an empty part, so it names the temporary folder itself.
        const std::string folder = m_folder / under_home;
        PELORIN_CHECK(g_mkdir_with_parents(folder.c_str(), 0700) == 0, "private home folder");
        PELORIN_CHECK(g_setenv(variable, folder.c_str(), TRUE), "private home variable");
    }
}

}  // namespace pelorin::test_support
