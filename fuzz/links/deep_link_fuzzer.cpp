// Links from outside: the "deep-link://new-url" payload that the relay reads (any page
// may emit that event), the plug-in settings' "deep-link" entry, and a forwarded
// launch's command line. The relay passes on exactly the URLs it read, each as a JSON
// string that reads back as itself, and shows the window only then; a link accepted
// from a command line is announced with a payload that the relay reads back as that
// link.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "links/deep_links.h"
#include "url/url.h"

namespace {

using namespace pelorin;
using namespace pelorin::links;
using nlohmann::json;

struct Emitted {
    std::string event;
    std::string payload;
};

EventEmitter recorder(std::vector<Emitted>& emitted) {
    return [&emitted](std::string_view event, const std::string& payload) -> Status {
        emitted.push_back({std::string(event), payload});
        return {};
    };
}

void fuzz_relay(std::string_view payload) {
    std::vector<Emitted> emitted;
    int shown = 0;
    relay_deep_links(payload, recorder(emitted), [&shown] { ++shown; });
    const auto urls = parse_link_list(payload);
    if (!urls) {
        FUZZ_CHECK(emitted.empty() && shown == 0);
        return;
    }
    FUZZ_CHECK(shown == 1);
    FUZZ_CHECK(emitted.size() == urls->size());
    for (std::size_t i = 0; i < urls->size(); ++i) {
        FUZZ_CHECK(emitted[i].event == kLinkEvent);
        const json sent = json::parse(emitted[i].payload, nullptr, false);
        FUZZ_CHECK(sent.is_string() && sent.get<std::string>() == (*urls)[i]);
        // What is passed on is a URL's own serialisation.
        const auto again = url::Url::parse((*urls)[i]);
        FUZZ_CHECK(again.has_value() && again->href() == (*urls)[i]);
    }
}

void fuzz_launch(FuzzedDataProvider& data) {
    const json settings_json = json::parse(data.ConsumeRandomLengthString(256), nullptr, false);
    if (settings_json.is_discarded()) {
        return;
    }
    auto settings = read_desktop_link_settings(&settings_json);
    if (!settings) {
        FUZZ_CHECK(!settings.error().message.empty());
        return;
    }
    FUZZ_CHECK(settings->has_value());
    std::vector<Emitted> emitted;
    LinkState state(*settings, recorder(emitted));
    std::vector<std::string> argv{"/usr/bin/pelorin-desktop", data.ConsumeRemainingBytesAsString()};
    if (argv[1].empty()) {
        argv.pop_back();
    }
    handle_second_instance(&state, desktop::SecondInstanceCall{argv, "/"}, [] {});
    if (emitted.empty()) {
        FUZZ_CHECK(state.current_json().is_null());
        return;
    }
    FUZZ_CHECK(emitted.size() == 1 && emitted[0].event == kNewUrlEvent);
    const auto current = state.current();
    FUZZ_CHECK(current.has_value() && current->size() == 1);
    const auto url = url::Url::parse(current->front());
    FUZZ_CHECK(url.has_value());
    const auto& schemes = (*settings)->schemes;
    FUZZ_CHECK(std::find(schemes.begin(), schemes.end(), url->scheme()) != schemes.end());
    FUZZ_CHECK(parse_link_list(emitted[0].payload) == current);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // The bytes are read twice: as a relay payload, and as settings plus a command line.
    fuzz_relay(std::string_view(reinterpret_cast<const char*>(bytes), size));
    FuzzedDataProvider data(bytes, size);
    fuzz_launch(data);
    return 0;
}
