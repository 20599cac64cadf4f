// Only what a launch reads up to the single-instance decision. This file must not reach
// the access policy's tables, the asset table or the page scripts: the program file links
// it, and what it reaches is loaded by every launch, also one that only forwards.
#include <stdexcept>

#include "config/embedded_context.h"
#include "config/icon/default_window_icon.h"

namespace pelorin {
namespace {

ShellConfig make_shell_config() {
    ShellConfig config;
    config.product_name = "Pelorin";
    config.version = "0.1.1";
    config.identifier = "app.pelorin.desktop";

    config.app.with_global_api = true;

    config.bundle.active = true;
    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/256x256.png",
                           "icons/icon.png"};
    config.bundle.minimum_macos_version = "10.13";
    config.bundle.minimum_ios_version = "15.0";
    config.bundle.minimum_android_sdk = 24;
    config.bundle.disk_image = DiskImageLayout{660, 400, 180, 170, 480, 170};
    config.bundle.rpm_release = "1";

    // {"desktop": {"schemes": ["pelorin", "mailto"]}}, built inside out.
    nlohmann::json schemes = nlohmann::json::array({"pelorin", "mailto"});
    nlohmann::json desktop = nlohmann::json::object({{"schemes", std::move(schemes)}});
    nlohmann::json deep_link = nlohmann::json::object({{"desktop", std::move(desktop)}});
    config.plugin_settings.emplace("deep-link", std::move(deep_link));
    return config;
}

PackageMetadata make_package_metadata() {
    auto version = parse_semantic_version("0.1.1");
    if (!version) {
        throw std::runtime_error("the compiled-in version does not parse: " +
                                 version.error().message);
    }
    return PackageMetadata{
        .name = "Pelorin",
        .version = std::move(*version),
        .authors = "Pelorin B.V. <support@pelorin.nl>",
        .description = "Pelorin als eigen programma: app.pelorin.nl in een eigen venster",
        .package_name = "pelorin-desktop",
    };
}

}  // namespace

EmbeddedContext build_launch_context() {
    return EmbeddedContext{
        .config = make_shell_config(),
        .package_info = make_package_metadata(),
        .app_icon = std::nullopt,
        .default_window_icon = default_window_icon(),
        .tray_icon = std::nullopt,
        .access_policy = AccessPolicy(),
        .assets = nullptr,
        .page_api_scripts = std::nullopt,
    };
}

}  // namespace pelorin
