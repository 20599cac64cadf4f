// Package information compiled into the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelorin {

// A version by Semantic Versioning 2.0.0.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build_metadata;

    std::string to_string() const;
    bool operator==(const SemanticVersion&) const = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]": decimal numbers without leading zeros,
// dot-separated identifiers of [0-9A-Za-z-], numeric pre-release identifiers without
// leading zeros, no empty identifier.
[[nodiscard]] Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageMetadata {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

}  // namespace pelorin
