// The configuration record compiled into the program. Nothing changes it at run time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelorin {

// A window that the configuration declares; this program declares none.
struct WindowDeclaration {
    std::string label;
    bool create = true;
};

// Settings of the running shell.
struct AppSection {
    std::vector<WindowDeclaration> windows;
    bool with_global_api = true;
    bool app_id_from_identifier = false;
    bool freeze_prototype = false;
    bool declares_tray_icon = false;
};

struct DiskImageLayout {
    unsigned width = 0;
    unsigned height = 0;
    int app_x = 0;
    int app_y = 0;
    int applications_link_x = 0;
    int applications_link_y = 0;
};

// Packaging data for installers. The running program reads only the two optional
// texts behind the About entry of the default menu (both absent).
struct BundleSection {
    bool active = true;
    std::vector<std::string> icons;
    std::string minimum_macos_version;
    std::string minimum_ios_version;
    unsigned minimum_android_sdk = 0;
    DiskImageLayout disk_image;
    std::string rpm_release;
    std::optional<std::string> publisher;
    std::optional<std::string> copyright;
};

// Build-time settings; none is read while the program runs.
struct BuildSection {
    std::optional<std::string> dev_url;
    std::optional<std::string> frontend_dist;
};

struct ShellConfig {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
    AppSection app;
    BundleSection bundle;
    BuildSection build;
    std::optional<std::string> main_binary_name;
    // Plug-in name -> that plug-in's settings.
    std::map<std::string, nlohmann::json> plugin_settings;

    // The settings of one plug-in, or nullptr when it has none.
    const nlohmann::json* plugin_setting(const std::string& plugin) const {
        auto found = plugin_settings.find(plugin);
        return found == plugin_settings.end() ? nullptr : &found->second;
    }
};

}  // namespace pelorin
