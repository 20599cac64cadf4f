// Runs the web-platform-tests URL parser data (urltestdata.json) and the host
// domain-to-ASCII data (toascii.json) against Url::parse. Prints every failing case and
// "N passed, M failed"; exits 0 only when no case fails.
//   wpt_url_runner <folder holding urltestdata.json and toascii.json>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.h"

using nlohmann::json;
using pelorin::url::Url;

namespace {

json load(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        std::cerr << "cannot read " << path << "\n";
        std::exit(2);
    }
    return json::parse(file);
}

struct Tally {
    int passed = 0;
    int failed = 0;
    void fail(const std::string& what) {
        ++failed;
        std::cout << "FAIL " << what << "\n";
    }
};

void run_urltestdata(const json& cases, Tally& tally) {
    for (const auto& test : cases) {
        if (!test.is_object()) continue;  // comments
        const std::string input = test["input"].get<std::string>();
        std::optional<Url> base;
        std::string label = json(input).dump();
        if (!test["base"].is_null()) {
            const std::string base_text = test["base"].get<std::string>();
            label += " base " + json(base_text).dump();
            base = Url::parse(base_text);
            if (!base) {
                tally.fail(label + ": base does not parse");
                continue;
            }
        }
        auto url = Url::parse(input, base ? &*base : nullptr);
        if (test.value("failure", false)) {
            if (url) {
                tally.fail(label + ": expected failure, got " + url->href());
            } else {
                ++tally.passed;
            }
            continue;
        }
        if (!url) {
            tally.fail(label + ": failed to parse, expected " + test["href"].get<std::string>());
            continue;
        }
        std::string mismatch;
        auto check = [&](const char* name, std::string_view actual) {
            if (!test.contains(name)) return;
            const auto expected = test[name].get<std::string>();
            if (expected != actual) {
                mismatch += std::string(" ") + name + "=" + json(std::string(actual)).dump() +
                            " (expected " + json(expected).dump() + ")";
            }
        };
        check("href", url->href());
        check("protocol", url->protocol());
        check("username", url->username());
        check("password", url->password());
        check("host", url->host());
        check("hostname", url->hostname());
        check("port", url->port());
        check("pathname", url->pathname());
        check("search", url->search());
        check("hash", url->hash());
        if (test.contains("origin")) check("origin", url->origin().serialize());
        if (mismatch.empty()) {
            ++tally.passed;
        } else {
            tally.fail(label + ":" + mismatch);
        }
    }
}

// toascii.window.js: each input is used as the host of "https://{input}/x"; a null
// output means the URL must not parse.
void run_toascii(const json& cases, Tally& tally) {
    for (const auto& test : cases) {
        if (!test.is_object()) continue;
        const std::string input = test["input"].get<std::string>();
        auto url = Url::parse("https://" + input + "/x");
        std::string label = "toascii " + json(input).dump();
        if (test["output"].is_null()) {
            if (url) {
                tally.fail(label + ": expected failure, got " + url->href());
            } else {
                ++tally.passed;
            }
            continue;
        }
        const auto output = test["output"].get<std::string>();
        if (!url) {
            tally.fail(label + ": failed, expected " + output);
        } else if (url->host() != output || url->hostname() != output || url->pathname() != "/x" ||
                   url->href() != "https://" + output + "/x") {
            tally.fail(label + ": got " + url->href() + " expected host " + output);
        } else {
            ++tally.passed;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: wpt_url_runner <wpt data folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    Tally urls;
    run_urltestdata(load(folder + "/urltestdata.json"), urls);
    std::cout << "urltestdata.json: " << urls.passed << " passed, " << urls.failed << " failed\n";
    Tally hosts;
    run_toascii(load(folder + "/toascii.json"), hosts);
    std::cout << "toascii.json: " << hosts.passed << " passed, " << hosts.failed << " failed\n";
    const int passed = urls.passed + hosts.passed;
    const int failed = urls.failed + hosts.failed;
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
