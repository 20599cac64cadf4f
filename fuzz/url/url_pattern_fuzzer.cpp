// Feeds arbitrary bytes to the URL Pattern constructor-string parser, the origin-pattern
// rules and the label globs, and matches whatever compiles against a fixed address and
// the input itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url/label_pattern.h"
#include "url/origin_pattern.h"
#include "url/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    static const auto address =
        pelorin::url::Url::parse("https://user:pw@app.pelorin.nl:8443/a/b?q=1#f");
    if (auto pattern =
            pelorin::url::UrlPattern::parse(input, std::string_view("https://example.com/base/"))) {
        (void)pattern->test(*address);
        (void)pattern->exec(*address);
        (void)pattern->test(input);
    }
    if (auto pattern = pelorin::url::UrlPattern::parse(input, std::nullopt, true))
        (void)pattern->exec(*address);
    pelorin::url::UrlPatternInit init;
    init.pathname = std::string(input);
    init.hostname = std::string(input.substr(0, input.size() / 2));
    if (auto pattern = pelorin::url::UrlPattern::from_init(init)) (void)pattern->exec(init);
    if (auto origin = pelorin::parse_origin_pattern(input))
        (void)pelorin::test_origin_pattern(*origin, *address);
    if (auto label = pelorin::compile_label_pattern(input)) (void)label->matches("main");
    return 0;
}
