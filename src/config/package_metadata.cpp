/*
 * Parses and prints semantic versions. parse_semantic_version splits off build metadata at the
 * first "+", then the pre-release at the first "-". It reads major, minor and patch with
 * parse_number and splits each suffix into dot-separated identifiers with parse_identifiers;
 * to_string joins the parts back. For "1.2.3-rc.1+b5" it gives 1, 2, 3, pre-release {"rc", "1"}
 * and build {"b5"}, and to_string rebuilds the same text.
 */
#include "config/package_metadata.h"

#include <charconv>

#include <fmt/format.h>

namespace pelorin {
namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
    if (!is_all_digits(text)) {
        return failf("invalid {} version number: \"{}\"", what, std::string(text));
    }
    // Leading zeros are rejected, so "07" fails while "0" and "70" pass.
    if (text.size() > 1 && text.front() == '0') {
        return failf("invalid leading zero in {} version number", what);
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars fails with a range error for a value above 18446744073709551615, the largest
    // 64-bit unsigned value.
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return failf("value of {} version number exceeds u64::MAX", what);
    }
    return value;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_rule,
                                                   std::string_view what) {
    std::vector<std::string> identifiers;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        // Splits at each dot; "a..b", a leading dot or a trailing dot gives an empty part and
        // fails.
        std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) {
            return failf("empty identifier segment in {}", what);
        }
        for (char c : part) {
            if (!is_identifier_char(c)) {
                return failf("unexpected character in {}", what);
            }
        }
        // Only the pre-release applies the numeric rule: "rc.01" fails as a pre-release, while
        // build metadata "b.01" is accepted.
        if (numeric_rule && is_all_digits(part) && part.size() > 1 && part.front() == '0') {
            return failf("invalid leading zero in {} identifier", what);
        }
        identifiers.emplace_back(part);
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return identifiers;
}

}  // namespace

std::string SemanticVersion::to_string() const {
    std::string text = fmt::format("{}.{}.{}", major, minor, patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) {
        text += (i == 0 ? '-' : '.');
        text += pre_release[i];
    }
    for (std::size_t i = 0; i < build_metadata.size(); ++i) {
        text += (i == 0 ? '+' : '.');
        text += build_metadata[i];
    }
    return text;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    if (text.empty()) {
        return fail("empty string, expected a semver version");
    }
    SemanticVersion version;
    std::string_view rest = text;
    std::string_view build;
    // The "+" is split off first, so a "-" inside build metadata does not start a pre-release; an
    // empty suffix after "+" or "-" fails here rather than in parse_identifiers.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        if (build.empty()) {
            return fail("empty identifier segment in build metadata");
        }
    }
    std::string_view pre;
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        if (pre.empty()) {
            return fail("empty identifier segment in pre-release version");
        }
    }
    std::uint64_t* fields[3] = {&version.major, &version.minor, &version.patch};
    const char* names[3] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        if (i < 2 && dot == std::string_view::npos) {
            return failf("unexpected end of input while parsing {} version number", names[i + 1]);
        }
        if (i == 2 && dot != std::string_view::npos) {
            return fail("unexpected character '.' after patch version number");
        }
        auto number = parse_number(part, names[i]);
        if (!number) {
            return std::unexpected(number.error());
        }
        *fields[i] = *number;
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    // pre and build are empty only when no suffix was present, since empty suffixes were rejected
    // above.
    if (!pre.empty()) {
        auto identifiers = parse_identifiers(pre, true, "pre-release version");
        if (!identifiers) {
            return std::unexpected(identifiers.error());
        }
        version.pre_release = std::move(*identifiers);
    }
    if (!build.empty()) {
        auto identifiers = parse_identifiers(build, false, "build metadata");
        if (!identifiers) {
            return std::unexpected(identifiers.error());
        }
        version.build_metadata = std::move(*identifiers);
    }
    return version;
}

}  // namespace pelorin
