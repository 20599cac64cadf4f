// Helpers of the links integration tests: file contents and outcomes as text, beside
// the shared temporary folders, child processes and private session bus.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/check.h"
#include "base/glib_ptr.h"
#include "base/result.h"
#include "child_process.h"
#include "desktop/environment.h"
#include "desktop/process.h"
#include "private_bus.h"
#include "temp_folder.h"

namespace pelorin::links_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::PrivateBus;
using test_support::TempFolder;

// "ok", or the error's text: reads well in a failed expectation.
inline std::string outcome(const Status& status) {
    return status ? std::string("ok") : status.error().message;
}

inline std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_whole(const std::string& path, std::string_view text,
                        fs::perms perms = fs::perms::none) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (perms != fs::perms::none) {
        fs::permissions(path, perms);
    }
}

}  // namespace pelorin::links_test
