#include "url/url.h"

namespace pelorin::url {
std::optional<std::string> domain_to_ascii(std::string_view, bool) { return std::nullopt; }
std::optional<std::pair<std::string, HostKind>> parse_host(std::string_view, bool) { return std::nullopt; }
}  // namespace pelorin::url
