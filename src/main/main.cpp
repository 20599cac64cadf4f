#include <string>
#include <vector>

#include "shell/run_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    pelorin::run_app(std::move(args));
}
