// Plug-ins and command sets of the application shell, and their registry.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/invocation.h"
#include "base/result.h"

namespace pelorin {

class Application;

struct PageScript {
    std::string source;
    bool main_frame_only = true;
};

// Runs a command of the set. Returns false when the set does not know the command;
// the bridge then answers "Command NAME not found".
using CommandHandler = std::function<bool(Application& app, Invocation& invocation)>;
using PluginSetup = std::function<Status(Application& app)>;

struct Plugin {
    std::string name;
    CommandHandler handler;
    PluginSetup setup;  // taken out when it runs, so it runs at most once
    std::optional<PageScript> page_script;
};

// Thread-safe. Registering a name again replaces the earlier plug-in, which moves to
// the end of the order.
class PluginRegistry {
public:
    void register_plugin(Plugin plugin);
    // Runs the set-up of every plug-in not yet set up, in order; the first failure ends
    // it with "failed to initialize plugin `NAME`: ...".
    [[nodiscard]] Status run_setups(Application& app);
    // Runs the set-up of one plug-in now (core sets are set up when added).
    [[nodiscard]] Status run_setup(Application& app, const std::string& name);
    // The handler of a plug-in, looked up under the registry's lock.
    std::optional<CommandHandler> find_handler(std::string_view name) const;
    std::vector<PageScript> page_scripts() const;
    std::vector<std::string> names() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Plugin> m_plugins;
};

}  // namespace pelorin
