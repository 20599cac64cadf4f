#include "config/embedded_context.h"

#include <stdexcept>

#include "config/access/access_tables.h"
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

EmbeddedContext build_embedded_context(AssetTables asset_tables) {
    EmbeddedContext context{
        .config = make_shell_config(),
        .package_info = make_package_metadata(),
        .app_icon = std::nullopt,
        .default_window_icon = default_window_icon(),
        .tray_icon = std::nullopt,
        .access_policy = build_access_policy(),
        .assets = std::make_unique<EmbeddedAssets>(std::move(asset_tables)),
        .page_api_scripts = std::nullopt,
    };
    // The switch decides whether pages get the page API; the shell never reads it again.
    if (context.config.app.with_global_api) {
        context.page_api_scripts = page_api_scripts();
    }
    return context;
}

}  // namespace pelorin
