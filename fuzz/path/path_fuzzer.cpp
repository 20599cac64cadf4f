// The path set's text operations on the paths a page sends: normalize, join, resolve,
// dirname, basename, extname, is_absolute. Besides not crashing: normalising twice
// gives what normalising once gave (apart from the empty result, which normalises to
// ".", and one that ends in "\", which gains a "/"), no result grows past its input's
// bound, a resolved path is absolute and has no ".", ".." or empty component and
// resolves to itself, the parent is a prefix of the path, and a base name or an
// extension is one piece of a component.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/path_commands.h"
#include "fuzz_check.h"

namespace {

using namespace pelorin::commands;

std::vector<std::string_view> split_slashes(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        pieces.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return pieces;
}

// No "." or ".." component and no empty one between two separators.
void check_clean(std::string_view path) {
    const auto pieces = split_slashes(path);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        FUZZ_CHECK(pieces[i] != "." && pieces[i] != "..");
        const bool at_end = i == 0 || i + 1 == pieces.size();
        FUZZ_CHECK(at_end || !pieces[i].empty());
    }
}

void check_normalize(std::string_view path) {
    const std::string kept = normalize_path_keep(path);
    FUZZ_CHECK(kept.size() <= path.size());
    check_clean(kept);
    FUZZ_CHECK(normalize_path_keep(kept) == kept);

    const std::string normal = normalize_path(path);
    FUZZ_CHECK(normal.size() <= std::max<std::size_t>(path.size() + 1, 2));
    // A "\" is a separator only to the trailing rule: a result that ends in one (its
    // "/" after it was lost with a following ".") gains a "/" when normalised again.
    if (normal.empty()) {
        FUZZ_CHECK(normalize_path(normal) == ".");
    } else if (normal.ends_with('\\')) {
        FUZZ_CHECK(normalize_path(normal) == normal + "/");
    } else {
        FUZZ_CHECK(normalize_path(normal) == normal);
    }
    FUZZ_CHECK(path_is_absolute(normal) == (path_is_absolute(path) && !normal.empty()));
}

void check_components(std::string_view path, std::string_view ext) {
    if (auto parent = path_dirname(path)) {
        FUZZ_CHECK(path.starts_with(*parent));
        FUZZ_CHECK(parent->size() < path.size());
    } else {
        FUZZ_CHECK(parent.error().message == "path does not have a parent");
    }
    auto base = path_basename(path, std::nullopt);
    if (base) {
        FUZZ_CHECK(!base->empty() && *base != "." && *base != "..");
        FUZZ_CHECK(base->find('/') == std::string::npos);
        FUZZ_CHECK(path.find(*base) != std::string_view::npos);
        auto stripped = path_basename(path, ext);
        FUZZ_CHECK(stripped.has_value() && base->starts_with(*stripped));
        FUZZ_CHECK(stripped->size() == base->size() ||
                   stripped->size() + ext.size() == base->size());
    } else {
        FUZZ_CHECK(base.error().message == "path does not have a basename");
    }
    if (auto extension = path_extname(path)) {
        FUZZ_CHECK(base.has_value());
        FUZZ_CHECK(extension->find('.') == std::string::npos);
        FUZZ_CHECK(base->ends_with("." + *extension) && base->size() > extension->size() + 1);
    } else {
        FUZZ_CHECK(extension.error().message == "path does not have an extension");
    }
}

void check_join_and_resolve(const std::vector<std::string>& paths, std::string_view current) {
    const std::string joined = join_paths(paths);
    FUZZ_CHECK(!joined.empty());
    FUZZ_CHECK(joined == "." || normalize_path_keep(joined) == joined);
    std::size_t total = 0;
    for (const auto& path : paths) {
        total += path.size() + 1;
    }
    FUZZ_CHECK(joined.size() <= std::max<std::size_t>(total, 1));

    std::string current_dir(current);
    current_dir.insert(current_dir.begin(), '/');
    const std::string resolved = resolve_paths_from(current_dir, paths);
    FUZZ_CHECK(path_is_absolute(resolved));
    check_clean(resolved);
    FUZZ_CHECK(resolved == "/" || !resolved.ends_with('/'));
    FUZZ_CHECK(resolve_paths_from("/", {resolved}) == resolved);
    FUZZ_CHECK(resolve_paths_from("/elsewhere", {resolved}) == resolved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const std::string ext = data.ConsumeRandomLengthString(8);
    const std::string current = data.ConsumeRandomLengthString(32);
    std::vector<std::string> paths;
    while (data.remaining_bytes() > 0 && paths.size() < 8) {
        paths.push_back(data.ConsumeRandomLengthString(128));
    }
    for (const auto& path : paths) {
        check_normalize(path);
        check_components(path, ext);
    }
    check_join_and_resolve(paths, current);
    return 0;
}
