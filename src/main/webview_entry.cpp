// The web-view library's one export: a first instance's launch continues here.
#include <utility>

#include "launch/webview_library.h"
#include "shell/run_app.h"

extern "C" [[gnu::visibility("default")]] void pelorin_run_webview_app(pelorin::Launch* launch) {
    pelorin::run_webview_app(std::move(*launch), {});
}

// The program looks the entry up by this name and calls it through this type.
static_assert(std::is_same_v<decltype(&pelorin_run_webview_app), pelorin::WebviewEntry>);
