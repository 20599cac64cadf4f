// The web-view application (the application shell, the page bridge, the command sets
// and the program's own behaviour) lives in a library of the project that only a first
// instance opens. It lies beside the program file, in the build tree and when installed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch.h"

namespace pelorin {

inline constexpr const char* kWebviewLibraryFile = "libpelorin-webview.so";

// The library's one export, under this name.
inline constexpr const char* kWebviewEntryName = "pelorin_run_webview_app";
using WebviewEntry = void (*)(Launch* launch);

// The build token: 32 hexadecimal digits drawn afresh whenever the build changes anything
// that goes into the program or the library, and compiled into both. The library is the
// rest of this very program and takes the launch's objects as they lie in memory, so a
// library of any other build, even one of the same sources, is refused.
inline constexpr std::size_t kBuildTokenLength = 32;

// The library's one export. The token comes first and keeps its place and size in
// every build, so that the program can read it from a library of any build before it
// trusts anything else in there; `run` takes the launch over and never returns.
struct WebviewLibraryEntry {
    char build_token[kBuildTokenLength + 1];
    WebviewEntry run;
};

// The library's path: the folder of the program file, then kWebviewLibraryFile; empty
// when the program file's path cannot be read.
std::string webview_library_path();

// Opens the library and hands the launch to its entry once the entry carries
// `build_token`, the program's own. A library that is missing, unreadable, broken or of
// another build is a fatal stop naming it and the reason.
[[noreturn]] void run_webview_library(Launch launch, std::string_view build_token);

// The program's entry once the standard run time is up: the launch steps, then, in a
// first instance, the web-view library of the build `build_token`.
[[noreturn]] void run_app(std::vector<std::string> args, std::string_view build_token);

}  // namespace pelorin
