#include <string>
#include <vector>

#include "build_token.h"
#include "launch/webview_library.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    pelorin::run_app(std::move(args), PELORIN_BUILD_TOKEN);
}
