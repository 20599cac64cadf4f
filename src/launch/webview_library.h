// The web-view application (the application shell, the page bridge, the command sets
// and the program's own behaviour) lives in a library of the project that only a first
// instance opens. It lies beside the program file, in the build tree and when installed.
#pragma once

#include <string>
#include <vector>

#include "launch/launch.h"

namespace pelorin {

inline constexpr const char* kWebviewLibraryFile = "libpelorin-webview.so";

// The library's one entry. It takes the launch over and never returns.
inline constexpr const char* kWebviewEntryName = "pelorin_run_webview_app";
using WebviewEntry = void (*)(Launch* launch);

// The library's path: the folder of the program file, then kWebviewLibraryFile; empty
// when the program file's path cannot be read.
std::string webview_library_path();

// Opens the library and hands the launch to its entry. A library that is missing,
// unreadable or broken is a fatal stop naming it and the loader's reason.
[[noreturn]] void run_webview_library(Launch launch);

// The program's entry once the standard run time is up: the launch steps, then, in a
// first instance, the web-view library.
[[noreturn]] void run_app(std::vector<std::string> args);

}  // namespace pelorin
