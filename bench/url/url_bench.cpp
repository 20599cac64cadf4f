// Parse speed over every urltestdata.json input with its base (the base is parsed each
// time too), the cost of one test_origin_pattern call, and, in the same run, Node.js's
// URL class over the same inputs. Valid and failing inputs are timed apart: Node's URL
// constructor throws on a failing input, and catching that exception costs far more
// than the parse, so only the valid inputs compare parsing with parsing. Prints figures;
// never fails on a speed.
//   url_bench <wpt data folder> <node script> [node executable]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/origin_pattern.h"
#include "url/url.h"

using pelorin::url::Url;

namespace {

struct Case {
    std::string input;
    std::optional<std::string> base;
};

// The cases of one kind: "valid" parse to a URL, "failing" carry "failure": true.
struct CaseSet {
    const char* kind;
    std::vector<Case> cases;
};

template <class Body>
double best_ns_per_item(std::size_t items, int rounds, Body&& body) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        body();
        auto elapsed =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        best = std::min(best, elapsed / static_cast<double>(items));
    }
    return best;
}

std::size_t sink = 0;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: url_bench <wpt data folder> <node script> [node]\n";
        return 2;
    }
    const std::string data_file = std::string(argv[1]) + "/urltestdata.json";
    std::ifstream file(data_file);
    if (!file) {
        std::cerr << "cannot read " << data_file << "\n";
        return 2;
    }
    CaseSet all{"all", {}}, valid{"valid", {}}, failing{"failing", {}};
    for (const auto& test : nlohmann::json::parse(file)) {
        if (!test.is_object()) continue;
        Case c{test["input"].get<std::string>(), std::nullopt};
        if (!test["base"].is_null()) c.base = test["base"].get<std::string>();
        all.cases.push_back(c);
        (test.value("failure", false) ? failing : valid).cases.push_back(std::move(c));
    }

    constexpr int repeats = 200;
    auto parse_ns = [&](const std::vector<Case>& cases) {
        return best_ns_per_item(cases.size() * repeats, 5, [&] {
            for (int r = 0; r < repeats; ++r) {
                for (const Case& c : cases) {
                    if (c.base) {
                        auto base = Url::parse(*c.base);
                        if (!base) continue;
                        auto url = Url::parse(c.input, &*base);
                        sink += url ? url->href().size() : 1;
                    } else {
                        auto url = Url::parse(c.input);
                        sink += url ? url->href().size() : 1;
                    }
                }
            }
        });
    };
    std::map<std::string, double> ours;
    for (const CaseSet* set : {&all, &valid, &failing}) ours[set->kind] = parse_ns(set->cases);

    auto pattern = pelorin::parse_origin_pattern("https://app.pelorin.nl/*");
    if (!pattern) {
        std::cerr << pattern.error().message << "\n";
        return 1;
    }
    std::vector<Url> addresses;
    for (const char* text :
         {"https://app.pelorin.nl/", "https://app.pelorin.nl/inbox/42?tab=all#top",
          "https://sub.app.pelorin.nl/", "http://app.pelorin.nl/x", "https://app.pelorin.nl:8443/",
          "shell://localhost/"}) {
        addresses.push_back(*Url::parse(text));
    }
    constexpr int pattern_repeats = 200000;
    const double pattern_ns = best_ns_per_item(addresses.size() * pattern_repeats, 5, [&] {
        for (int r = 0; r < pattern_repeats; ++r) {
            for (const Url& address : addresses)
                sink += pelorin::test_origin_pattern(*pattern, address) ? 1 : 0;
        }
    });

    std::printf("inputs: %zu valid and %zu failing (urltestdata.json, bases parsed each time)\n",
                valid.cases.size(), failing.cases.size());
    std::printf("pelorin test_origin_pattern: %.1f ns per call\n", pattern_ns);

    // The Node script prints "node URL <kind>: <ns> ns per input" for each kind.
    const std::string node = argc > 3 ? argv[3] : "node";
    const std::string command = node + " '" + argv[2] + "' '" + data_file + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::map<std::string, double> theirs;
    if (pipe) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
            char kind[16] = {};
            double ns = 0;
            if (std::sscanf(line, "node URL %15[a-z]: %lf", kind, &ns) == 2) theirs[kind] = ns;
        }
    }
    std::printf("URL parse, ns per input      pelorin       node   node / pelorin\n");
    for (const CaseSet* set : {&valid, &failing, &all}) {
        const double mine = ours[set->kind];
        if (theirs.count(set->kind) != 0 && theirs[set->kind] > 0) {
            std::printf("  %-8s (%4zu inputs)  %9.1f  %9.1f  %8.1fx\n", set->kind,
                        set->cases.size(), mine, theirs[set->kind], theirs[set->kind] / mine);
        } else {
            std::printf("  %-8s (%4zu inputs)  %9.1f  %9s\n", set->kind, set->cases.size(), mine,
                        "-");
        }
    }
    if (theirs.empty()) {
        std::printf("node URL: not measured (%s did not run)\n", node.c_str());
    } else {
        std::printf(
            "(node throws on a failing input; the valid row compares parsing with parsing)\n");
    }
    return sink == 0 ? 1 : 0;
}
