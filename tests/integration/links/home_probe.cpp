// Runs the file-side operations that need a home directory, in this process's own
// environment and user, and prints one line per operation: "<name>: ok" or
// "<name>: <error text>". Used under a user id that has no password-database entry.
#include <cstdio>
#include <string>

#include "desktop/autostart.h"
#include "desktop/environment.h"
#include "desktop/link_registration.h"

using namespace pelorin;
using namespace pelorin::desktop;

namespace {

void report(const char* name, const Status& status) {
    std::printf("%s: %s\n", name, status ? "ok" : status.error().message.c_str());
}

}  // namespace

int main() {
    const auto env = Environment::current();
    const AutostartEntry entry{"Pelorin", "/opt/p/p", {"--hidden"}};
    report("register", register_link_scheme({"/opt/p/p", std::nullopt, "Pelorin"}, "pelorin", env));
    report("enable", enable_autostart(entry, env));
    const auto enabled = is_autostart_enabled(entry, env);
    report("is_enabled", enabled ? Status{} : Status(std::unexpected(enabled.error())));
    report("disable", disable_autostart(entry, env));
    return 0;
}
