/*
 * Keeps the plug-in list behind one mutex and hands out copies of names, handlers and page
 * scripts, so no caller holds the lock while using them. A set-up is moved out of its entry before
 * it runs, so a later run_setup or run_setups for that name finds nothing and returns success.
 */
#include "app/plugin.h"

#include <algorithm>

namespace pelorin {

void PluginRegistry::register_plugin(Plugin plugin) {
    std::lock_guard lock(m_mutex);
    // Erasing first keeps names unique, and the replacement lands at the end, so it sets up and
    // lists last.
    std::erase_if(m_plugins, [&](const Plugin& existing) { return existing.name == plugin.name; });
    m_plugins.push_back(std::move(plugin));
}

Status PluginRegistry::run_setup(Application& app, const std::string& name) {
    PluginSetup setup;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_plugins.begin(), m_plugins.end(),
                                  [&](const Plugin& p) { return p.name == name; });
        // An unknown name and a plug-in already set up both count as success.
        if (found == m_plugins.end() || !found->setup) {
            return {};
        }
        setup = std::exchange(found->setup, nullptr);
    }
    // Outside the lock: a set-up may look up other plug-ins.
    if (auto status = setup(app); !status) {
        return failf("failed to initialize plugin `{}`: {}", name, status.error().message);
    }
    return {};
}

Status PluginRegistry::run_setups(Application& app) {
    // Walks a snapshot of the names, so plug-ins that a set-up registers during the loop are not
    // run by this call.
    for (const std::string& name : names()) {
        if (auto status = run_setup(app, name); !status) {
            return status;
        }
    }
    return {};
}

std::optional<CommandHandler> PluginRegistry::find_handler(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    for (const Plugin& plugin : m_plugins) {
        if (plugin.name == name) {
            return plugin.handler;
        }
    }
    return std::nullopt;
}

std::vector<PageScript> PluginRegistry::page_scripts() const {
    std::lock_guard lock(m_mutex);
    std::vector<PageScript> scripts;
    for (const Plugin& plugin : m_plugins) {
        if (plugin.page_script) {
            scripts.push_back(*plugin.page_script);
        }
    }
    return scripts;
}

std::vector<std::string> PluginRegistry::names() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    names.reserve(m_plugins.size());
    for (const Plugin& plugin : m_plugins) {
        names.push_back(plugin.name);
    }
    return names;
}

}  // namespace pelorin
