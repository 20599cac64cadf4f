/*
 * Serves the embedded asset tables. Assets are stored Brotli-compressed and decompressed on every
 * lookup, paths come back in the map's sorted order, and page hashes are the global list followed
 * by the page's own.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <memory>

#include "base/owner.h"

namespace pelorin {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> input) {
    // Owner releases the decoder state on every return, including the failure paths.
    Owner<BrotliDecoderState, BrotliDecoderDestroyInstance> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> output;
    std::size_t available_in = input.size();
    const std::uint8_t* next_in = input.data();
    std::uint8_t buffer[16384];
    while (true) {
        std::size_t available_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appends whatever the call wrote, up to 16,384 bytes per round, before looking at the
        // result.
        output.insert(output.end(), buffer, next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Success with input left over means trailing bytes after the stream, which counts as
            // corrupt.
            return available_in == 0 ? std::optional(std::move(output)) : std::nullopt;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            continue;
        }
        // All input is passed on the first call, so a request for more input means a truncated
        // stream.
        return std::nullopt;  // an error, or input that ends too early
    }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::lookup_embedded_asset(
    std::string_view path) const {
    auto found = m_tables.assets.find(path);
    if (found == m_tables.assets.end()) {
        return std::nullopt;
    }
    // A stored asset that fails to decompress gives the same empty result as an unknown path.
    return brotli_decompress(found->second);
}

std::vector<std::string> EmbeddedAssets::asset_paths() const {
    std::vector<std::string> paths;
    paths.reserve(m_tables.assets.size());
    for (const auto& [path, bytes] : m_tables.assets) {
        paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> EmbeddedAssets::csp_hashes(std::string_view page_path) const {
    std::vector<std::string> hashes = m_tables.global_hashes;
    if (auto found = m_tables.page_hashes.find(page_path); found != m_tables.page_hashes.end()) {
        hashes.insert(hashes.end(), found->second.begin(), found->second.end());
    }
    return hashes;
}

}  // namespace pelorin
