// URL Pattern Standard, "Canonicalization": the encoding callbacks, which run the URL
// parser's states with a state override on a dummy URL, and "process a URLPatternInit".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url_pattern.h"

namespace pelorin::url::pattern {

// "canonicalize a protocol"
[[nodiscard]] Result<std::string> canonicalize_protocol(std::string_view value);
// "canonicalize a username" and "canonicalize a password" (one encode set for both).
[[nodiscard]] Result<std::string> canonicalize_userinfo(std::string_view value);
// "canonicalize a hostname"; `special` says whether the URL's scheme is special.
[[nodiscard]] Result<std::string> canonicalize_hostname(std::string_view value,
                                                        bool special = true);
// "canonicalize an IPv6 hostname"
[[nodiscard]] Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
// "canonicalize a port", optionally given a protocol whose default port becomes "".
[[nodiscard]] Result<std::string> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
// "canonicalize a pathname"
[[nodiscard]] Result<std::string> canonicalize_pathname(std::string_view value);
// "canonicalize an opaque pathname"
[[nodiscard]] Result<std::string> canonicalize_opaque_pathname(std::string_view value);
// "canonicalize a search"
[[nodiscard]] Result<std::string> canonicalize_search(std::string_view value);
// "canonicalize a hash"
[[nodiscard]] Result<std::string> canonicalize_hash(std::string_view value);

// The type argument of "process a URLPatternInit": a pattern keeps its members as
// pattern text, a URL input gets them canonicalised.
enum class InitType : std::uint8_t { pattern, url };

// "process a URLPatternInit", with every default member null: members that the init
// leaves out stay absent for a pattern and become "" for a URL.
[[nodiscard]] Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type);

}  // namespace pelorin::url::pattern
