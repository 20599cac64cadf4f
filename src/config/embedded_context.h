// Everything the program carries compiled in, built once at start-up and then owned,
// unchanged, by the application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "access/access_policy.h"
#include "config/asset_table.h"
#include "config/icon/rgba_image.h"
#include "config/package_metadata.h"
#include "config/page_api_scripts.h"
#include "config/shell_config.h"

namespace pelorin {

struct EmbeddedContext {
    ShellConfig config;
    PackageMetadata package_info;
    std::optional<std::vector<std::uint8_t>> app_icon;
    std::optional<RgbaImage> default_window_icon;
    std::optional<RgbaImage> tray_icon;
    AccessPolicy access_policy;
    std::unique_ptr<AssetTable> assets;
    std::optional<PageApiScripts> page_api_scripts;
};

// Builds the record from constant data; reads no file, environment or argument.
// Stops the build (by throwing) only if the compiled-in data were broken.
EmbeddedContext build_embedded_context(AssetTables asset_tables);

}  // namespace pelorin
