/*
 * Checks the configuration compiled into the program and its asset table. build_embedded_context
 * is run on an empty AssetTables to pin the identity, the app settings, the bundle icon list, the
 * icons and the plugin settings. EmbeddedAssets is given hand-built tables whose entries
 * compress() encodes with Brotli, so lookups must decompress them and must miss on corrupt data.
 * parse_semantic_version runs over valid and invalid strings, and each one that parses must print
 * back unchanged.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "config/embedded_context.h"

namespace pelorin {
namespace {

// Even with an empty asset table the context carries the full configuration. The expected values
// here must follow any change to it.
TEST(EmbeddedContext, IdentityAndVersion) {
    EmbeddedContext context = build_embedded_context(AssetTables{});
    EXPECT_EQ(context.config.product_name, "Pelorin");
    EXPECT_EQ(context.config.version, "0.1.1");
    EXPECT_EQ(context.config.identifier, "app.pelorin.desktop");
    EXPECT_EQ(context.package_info.name, "Pelorin");
    EXPECT_EQ(context.package_info.package_name, "pelorin-desktop");
    EXPECT_EQ(context.package_info.version.to_string(), "0.1.1");
    // The two empty members are the pre-release and build parts, and they must be empty for a
    // plain "0.1.1".
    EXPECT_EQ(context.package_info.version, (SemanticVersion{0, 1, 1, {}, {}}));
    EXPECT_TRUE(context.config.app.with_global_api);
    EXPECT_FALSE(context.config.app.app_id_from_identifier);
    EXPECT_FALSE(context.config.app.freeze_prototype);
    EXPECT_TRUE(context.config.app.windows.empty());
    EXPECT_EQ(context.config.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/256x256.png",
                                        "icons/icon.png"}));
    // Only the default window icon is present. It is 32 by 32 pixels at 4 bytes each, which is 32
    // * 32 * 4 = 4096 bytes.
    EXPECT_FALSE(context.app_icon);
    EXPECT_FALSE(context.tray_icon);
    ASSERT_TRUE(context.default_window_icon);
    EXPECT_EQ(context.default_window_icon->width(), 32u);
    EXPECT_EQ(context.default_window_icon->height(), 32u);
    EXPECT_EQ(context.default_window_icon->pixels().size(), 4096u);
}

TEST(EmbeddedContext, PluginSettingsLookups) {
    EmbeddedContext context = build_embedded_context(AssetTables{});
    // plugin_setting returns a pointer into the configuration's JSON, or null when no setting of
    // that name exists.
    const nlohmann::json* deep_link = context.config.plugin_setting("deep-link");
    ASSERT_NE(deep_link, nullptr);
    EXPECT_EQ(deep_link->dump(), R"({"desktop":{"schemes":["pelorin","mailto"]}})");
    // The empty name must also give null rather than match some entry.
    for (const char* name : {"opener", "notification", "autostart", "single-instance", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(context.config.plugin_setting(name), nullptr);
    }
}

TEST(EmbeddedContext, EmptyAssetTableMissesEverything) {
    EmbeddedContext context = build_embedded_context(AssetTables{});
    // With no assets every path misses, including the empty path, the root and a path that climbs
    // out. csp_hashes is also empty, since the empty tables carry no global hashes either.
    for (const char* path : {"", "/", "index.html", "/index.html", "../etc/passwd"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(context.assets->lookup_embedded_asset(path));
        EXPECT_TRUE(context.assets->csp_hashes(path).empty());
    }
    EXPECT_TRUE(context.assets->asset_paths().empty());
}

// The buffer is sized to BrotliEncoderMaxCompressedSize plus spare room. size goes in as the
// capacity and comes back as the encoded length, and the vector is then cut to it. On failure
// EXPECT_TRUE only records the failure, so the caller still gets a vector.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(AssetTable, StoredAssetsDecompressAndCorruptOnesMiss) {
    // 100000 repeated bytes compress to far fewer. A lookup that returns the page in full shows
    // the output is not limited by the stored size.
    std::string page(100000, 'x');
    AssetTables tables;
    tables.assets.emplace("/index.html", compress(page));
    // Cutting the stream in half leaves it incomplete, and the lookup must miss instead of
    // returning partial text.
    auto truncated = compress("hello world, hello world");
    truncated.resize(truncated.size() / 2);
    tables.assets.emplace("/broken", truncated);
    tables.assets.emplace("/garbage", std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff});
    // csp_hashes returns the global hashes first and then the page's own. A page without an entry
    // gets the global hashes alone.
    tables.global_hashes = {"'sha256-a'"};
    tables.page_hashes.emplace("/index.html", std::vector<std::string>{"'sha256-b'"});
    EmbeddedAssets assets(std::move(tables));

    auto found = assets.lookup_embedded_asset("/index.html");
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(found->begin(), found->end()), page);
    EXPECT_FALSE(assets.lookup_embedded_asset("/broken"));
    EXPECT_FALSE(assets.lookup_embedded_asset("/garbage"));
    EXPECT_FALSE(assets.lookup_embedded_asset("/missing"));
    EXPECT_EQ(assets.csp_hashes("/index.html"),
              (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
    EXPECT_EQ(assets.csp_hashes("/other"), (std::vector<std::string>{"'sha256-a'"}));
}

// shown is the expected to_string result and is compared only for valid cases.
struct VersionCase {
    const char* text;
    bool valid;
    const char* shown;
};

TEST(SemanticVersion, ParsesByTheRules) {
    // The first two invalid cases bound the numeric parts at 2^64 - 1, the largest 64-bit unsigned
    // value: one more must be rejected, not wrapped. A leading zero is refused in a numeric
    // pre-release part ("1.1.1-01") but allowed in build metadata.
    const std::array cases{
        VersionCase{"0.1.1", true, "0.1.1"},
        VersionCase{"1.2.3-alpha.1+build.5", true, "1.2.3-alpha.1+build.5"},
        VersionCase{"1.0.0-0.3.7", true, "1.0.0-0.3.7"},
        VersionCase{"1.0.0+0001", true, "1.0.0+0001"},  // build metadata may lead with 0
        VersionCase{"18446744073709551615.0.0", true, "18446744073709551615.0.0"},
        VersionCase{"18446744073709551616.0.0", false, ""},
        VersionCase{"01.1.1", false, ""},
        VersionCase{"1.1", false, ""},
        VersionCase{"1.1.1.1", false, ""},
        VersionCase{"1.1.1-", false, ""},
        VersionCase{"1.1.1-01", false, ""},
        VersionCase{"1.1.1-a..b", false, ""},
        VersionCase{"1.1.1+", false, ""},
        VersionCase{"1.1.1-a_b", false, ""},
        VersionCase{"", false, ""},
        VersionCase{" 1.1.1", false, ""},
        VersionCase{"v1.1.1", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = parse_semantic_version(c.text);
        EXPECT_EQ(version.has_value(), c.valid);
        if (version && c.valid) {
            EXPECT_EQ(version->to_string(), c.shown);
        }
    }
}

}  // namespace
}  // namespace pelorin
