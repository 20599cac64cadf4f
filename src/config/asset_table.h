// The assets the shell could serve to its own local pages. This program serves its
// pages from the web application's origin, so the table is empty, but the shell holds
// it behind this interface all the same.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

class AssetTable {
public:
    virtual ~AssetTable() = default;

    // Called once with the running application; nothing to prepare here.
    virtual void setup() {}
    // The decompressed bytes stored under the path, or nothing.
    virtual std::optional<std::vector<std::uint8_t>> lookup_embedded_asset(
        std::string_view path) const = 0;
    virtual std::vector<std::string> asset_paths() const = 0;
    // Content-security hashes that apply to one page path (the global ones included).
    virtual std::vector<std::string> csp_hashes(std::string_view page_path) const = 0;
};

// The three tables the entry creates: Brotli-compressed assets by path, hashes for
// every page, hashes per page path.
struct AssetTables {
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> assets;
    std::vector<std::string> global_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> page_hashes;
};

class EmbeddedAssets final : public AssetTable {
public:
    explicit EmbeddedAssets(AssetTables tables) : m_tables(std::move(tables)) {}

    std::optional<std::vector<std::uint8_t>> lookup_embedded_asset(
        std::string_view path) const override;
    std::vector<std::string> asset_paths() const override;
    std::vector<std::string> csp_hashes(std::string_view page_path) const override;

private:
    AssetTables m_tables;
};

// Decompresses a Brotli stream; nothing on a corrupt one.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> input);

}  // namespace pelorin
