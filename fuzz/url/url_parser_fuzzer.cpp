// Feeds arbitrary bytes to the URL parser, with and without a base, and checks that a
// parsed URL re-parses to itself (the serialisation is a fixed point) and that its
// components lie inside the serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_url(const pelorin::url::Url& url) {
    const std::string& href = url.href();
    for (std::string_view part :
         {url.protocol(), url.username(), url.password(), url.host(), url.hostname(), url.port(),
          url.pathname(), url.search(), url.hash()}) {
        check(part.empty() || (part.data() >= href.data() &&
                               part.data() + part.size() <= href.data() + href.size()));
    }
    auto again = pelorin::url::Url::parse(href);
    check(again.has_value());
    check(again->href() == href);
    (void)url.origin().serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto url = pelorin::url::Url::parse(input)) check_url(*url);
    // The first line (if any) as a base for the rest.
    std::size_t newline = input.find('\n');
    if (newline != std::string_view::npos) {
        if (auto base = pelorin::url::Url::parse(input.substr(0, newline))) {
            if (auto url = pelorin::url::Url::parse(input.substr(newline + 1), &*base))
                check_url(*url);
        }
    }
    (void)pelorin::url::parse_form_urlencoded(input);
    (void)pelorin::url::domain_to_ascii(input);
    return 0;
}
