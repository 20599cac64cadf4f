// The program itself, built with every page left without the page API scripts: what
// the page-load benchmark sets against the program to show what the scripts cost.
#include <string>
#include <vector>

#include "config/embedded_context.h"
#include "test_startup.h"

int main(int argc, char** argv) {
    pelorin::StartupOverrides overrides;
    overrides.build_context = [] {
        pelorin::EmbeddedContext context = pelorin::build_embedded_context(pelorin::AssetTables{});
        context.page_api_scripts.reset();
        return context;
    };
    pelorin::run_app_with(std::vector<std::string>(argv, argv + argc), std::move(overrides));
}
