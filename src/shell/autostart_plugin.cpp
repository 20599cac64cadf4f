/*
 * Builds the autostart plug-in's set-up step, which prepares an entry from the package name, the
 * APPIMAGE variable and "--hidden", then hands it to the application to keep.
 */
#include "shell/autostart_plugin.h"

#include "app/application.h"
#include "desktop/autostart.h"

namespace pelorin {

PluginSetup make_autostart_setup(std::shared_ptr<const desktop::Environment> environment) {
    return [environment = std::move(environment)](Application& app) -> Status {
        auto entry = desktop::AutostartEntry::prepare(app.context().package_info.name,
                                                      environment->get("APPIMAGE"), {"--hidden"});
        // On failure nothing is kept, and the set-up returns the error.
        if (!entry) {
            return std::unexpected(entry.error());
        }
        app.manage<desktop::AutostartEntry>(
            std::make_shared<desktop::AutostartEntry>(std::move(*entry)));
        return {};
    };
}

}  // namespace pelorin
