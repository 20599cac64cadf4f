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
// The same as build_launch_context followed by complete_embedded_context.
EmbeddedContext build_embedded_context(AssetTables asset_tables);

// The record as far as a launch reads it before the single-instance decision: the
// configuration, the package information and the default window icon; no access policy
// (it grants nothing), no asset table and no page scripts yet. Those are the costly
// parts, and the only ones that need the URL-pattern, regular-expression, IDNA and
// Brotli libraries: a launch that forwards to the running instance never uses them.
EmbeddedContext build_launch_context();

// Adds the access policy, the asset table and (when the configuration asks for the
// page API) the page scripts to a record from build_launch_context. Throws only if the
// compiled-in data were broken.
void complete_embedded_context(EmbeddedContext& context, AssetTables asset_tables);

}  // namespace pelorin
