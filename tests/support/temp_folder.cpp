#include "temp_folder.h"

#include <glib.h>

#include <filesystem>

#include "base/check.h"
#include "base/glib_ptr.h"

namespace pelorin::test_support {

TempFolder::TempFolder(std::string_view prefix) {
    const std::string pattern = std::string(prefix) + "-XXXXXX";
    GCharPtr made(g_dir_make_tmp(pattern.c_str(), nullptr));
    PELORIN_CHECK(made != nullptr, "temporary folder");
    m_path = made.get();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::operator/(std::string_view name) const {
    // Plain joining: a name that starts with a slash still lands inside the folder.
    while (!name.empty() && name.front() == '/') {
        name.remove_prefix(1);
    }
    return m_path + "/" + std::string(name);
}

}  // namespace pelorin::test_support
