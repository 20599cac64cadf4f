/*
 * A small PNG reader for tests. read_file loads a file whole. read_png_header requires the
 * signature and then a 13-byte IHDR as the first chunk. decode_rgba_png accepts only 8-bit,
 * non-interlaced RGBA. It joins the IDAT chunks up to IEND, inflates them with zlib's uncompress
 * to exactly height rows, and undoes each row's filter into tightly packed RGBA bytes.
 * for_each_chunk walks the chunks by their length fields and hands each to a visitor that can stop
 * the walk. Failures come back as Result or Status values built by fail and failf.
 */
#include "png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace pelorin::test {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// PNG stores integers big-endian. p must have four readable bytes.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

struct Chunk {
    std::string_view type;
    const std::uint8_t* data;
    std::uint32_t length;
};

// Calls visit(chunk) for each chunk after the signature; fails on truncation.
template <class Visit>
Status for_each_chunk(const std::vector<std::uint8_t>& file, Visit visit) {
    if (file.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        return fail("not a PNG file");
    }
    std::size_t pos = kSignature.size();
    while (pos < file.size()) {
        // Each chunk has 12 bytes besides its data: a 4-byte length, a 4-byte type and a trailing
        // 4-byte check value.
        if (file.size() - pos < 12) {
            return fail("truncated chunk header");
        }
        std::uint32_t length = be32(&file[pos]);
        // Subtracting from the remaining size, which is at least 12 here, avoids adding length to
        // pos, where a large length could overflow.
        if (file.size() - pos - 12 < length) {
            return fail("truncated chunk");
        }
        // type and data point into file, so a Chunk is valid only while file lives and is
        // unchanged.
        Chunk chunk{std::string_view(reinterpret_cast<const char*>(&file[pos + 4]), 4),
                    &file[pos + 8], length};
        // Skips the length, type, data and check value to reach the next chunk.
        pos += 12 + std::size_t{length};
        // A visitor that returns false ends the walk early, and the result is still success.
        if (!visit(chunk)) {
            break;
        }
    }
    return {};
}

// The Paeth predictor picks whichever of left (a), above (b) and upper-left (c) is nearest a + b -
// c, with ties going to a and then b. For a = 10, b = 20, c = 15, p = 15 and c wins with distance
// 0.
int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a);
    int pb = std::abs(p - b);
    int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return failf("cannot open {}", path);
    }
    // Reading through istreambuf_iterator from a binary stream keeps every byte, including
    // whitespace.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

Result<PngHeader> read_png_header(const std::vector<std::uint8_t>& file) {
    std::optional<PngHeader> header;
    bool ihdr_first = false;
    bool first = true;
    // The visitor always returns false, so only the first chunk is examined.
    auto walked = for_each_chunk(file, [&](const Chunk& chunk) {
        if (first && chunk.type == "IHDR" && chunk.length == 13) {
            ihdr_first = true;
            // Width and height sit at offsets 0 and 4. Bit depth, colour type and interlace are
            // the bytes at offsets 8, 9 and 12.
            header = PngHeader{be32(chunk.data), be32(chunk.data + 4), chunk.data[8], chunk.data[9],
                               chunk.data[12]};
        }
        first = false;
        return false;
    });
    if (!walked) {
        return std::unexpected(walked.error());
    }
    // This also covers a file holding only the signature, where the visitor never runs.
    if (!ihdr_first || !header) {
        return fail("the first chunk is not a 13-byte IHDR");
    }
    return *header;
}

Result<PngImage> decode_rgba_png(const std::vector<std::uint8_t>& file) {
    auto header = read_png_header(file);
    if (!header) {
        return std::unexpected(header.error());
    }
    if (header->bit_depth != 8 || header->colour_type != 6 || header->interlace != 0) {
        return fail("not an 8-bit RGBA PNG without interlacing");
    }
    std::vector<std::uint8_t> compressed;
    // Chunks after IEND are never visited, so any IDAT there is ignored.
    auto walked = for_each_chunk(file, [&](const Chunk& chunk) {
        if (chunk.type == "IDAT") {
            compressed.insert(compressed.end(), chunk.data, chunk.data + chunk.length);
        }
        return chunk.type != "IEND";
    });
    if (!walked) {
        return std::unexpected(walked.error());
    }

    const std::size_t stride = std::size_t{header->width} * 4;
    // Each row is preceded by one filter-type byte. A 32-pixel-wide image of 32 rows inflates to
    // (128 + 1) * 32 = 4128 bytes.
    std::vector<std::uint8_t> raw((stride + 1) * header->height);
    uLongf raw_size = raw.size();
    // raw_size is passed in as the capacity and returned as the inflated length. Data that
    // inflates to fewer bytes fails the size check, and data that would not fit fails in
    // uncompress.
    if (uncompress(raw.data(), &raw_size, compressed.data(), compressed.size()) != Z_OK ||
        raw_size != raw.size()) {
        return fail("the image data does not inflate to the image size");
    }

    PngImage image{*header, std::vector<std::uint8_t>(stride * header->height)};
    for (std::size_t row = 0; row < header->height; ++row) {
        const std::uint8_t* in = &raw[row * (stride + 1)];
        std::uint8_t* out = &image.rgba[row * stride];
        // above is the previous row after unfiltering, which filters need. On the first row there
        // is none, so b and c are 0.
        const std::uint8_t* above = row > 0 ? out - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // With 4 bytes per pixel, the byte four places back is the same channel of the pixel
            // to the left. At the row start it counts as 0.
            int a = i >= 4 ? out[i - 4] : 0;
            int b = above ? above[i] : 0;
            int c = (above && i >= 4) ? above[i - 4] : 0;
            int predictor = 0;
            // in[0] is the row's filter type, and any value above 4 fails the decode.
            switch (in[0]) {
                case 0: predictor = 0; break;
                case 1: predictor = a; break;
                case 2: predictor = b; break;
                case 3: predictor = (a + b) / 2; break;
                case 4: predictor = paeth(a, b, c); break;
                default: return failf("unknown row filter {}", in[0]);
            }
            // The cast wraps the sum modulo 256, as PNG filtering requires. For example, a stored
            // 200 plus a predictor of 100 gives 44.
            out[i] = static_cast<std::uint8_t>(in[1 + i] + predictor);
        }
    }
    return image;
}

}  // namespace pelorin::test
