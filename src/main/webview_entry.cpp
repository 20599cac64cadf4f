// The web-view library's one export: a first instance's launch continues here, once the
// program has found the library's build token to be its own.
#include <utility>

#include "build_token.h"
#include "launch/completion/context_completion.h"
#include "launch/webview_library.h"
#include "shell/run_app.h"

namespace {

// The program's launch built the context only as far as it needed it.
void run(pelorin::Launch* launch) {
    pelorin::complete_launch_context(*launch);
    pelorin::run_webview_app(std::move(*launch), {});
}

}  // namespace

extern "C"
    [[gnu::visibility("default")]] const pelorin::WebviewLibraryEntry pelorin_run_webview_app{
        PELORIN_BUILD_TOKEN, &run};

static_assert(sizeof PELORIN_BUILD_TOKEN == pelorin::kBuildTokenLength + 1);
