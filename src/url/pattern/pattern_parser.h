// URL Pattern Standard, "Pattern strings": "parse a pattern string" turns one
// component's pattern into a part list; "generate a regular expression and name list"
// and "generate a pattern string" turn the part list into the expression that matches
// and the normalised text that the pattern's getters return.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelorin::url::pattern {

enum class PartType : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

// A "part": fixed text, or a group with its name, its regexp (for "regexp" parts only)
// and the fixed prefix and suffix that a "{...}" group or the delimiter gave it.
struct Part {
    PartType type;
    std::string value;
    PartModifier modifier = PartModifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// The "options" struct.
struct Options {
    std::string_view delimiter;  // one code point or empty
    std::string_view prefix;     // one code point or empty
    bool ignore_case = false;
};

// "default options", "hostname options" and "pathname options".
inline constexpr Options default_options{"", "", false};
inline constexpr Options hostname_options{".", "", false};
inline constexpr Options pathname_options{"/", "/", false};

// "full wildcard regexp value"
inline constexpr std::string_view full_wildcard_regexp_value = ".*";

// An "encoding callback": canonicalises the fixed text of one component, failing as
// the constructor's TypeError.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

// "parse a pattern string"
[[nodiscard]] Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                                             const Options& options,
                                                             const EncodingCallback& encode);

// "generate a regular expression and name list": the ECMAScript source, anchored at
// both ends; `names` receives one name per group, in group order.
std::string generate_regular_expression(const std::vector<Part>& parts, const Options& options,
                                        std::vector<std::string>& names);

// "generate a pattern string"
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

// "escape a pattern string": a backslash before + * ? : { } ( ) \.
std::string escape_pattern_string(std::string_view input);

}  // namespace pelorin::url::pattern
