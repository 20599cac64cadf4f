// Runs the web-platform-tests URL Pattern data (urlpatterntestdata.json) against
// UrlPattern, following the checks of the upstream harness (urlpatterntests.js):
// constructor errors, the component pattern strings, test() and exec() with their
// inputs and groups. Prints each failing case and "N passed, M failed"; exits 0 only
// when no case fails. Skipped cases are listed below with the reason.
//   wpt_urlpattern_runner <folder holding urlpatterntestdata.json>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url_pattern.h"
#include "wpt_json.h"

using nlohmann::json;
using pelorin::url::UrlPattern;
using pelorin::url::UrlPatternComponentResult;
using pelorin::url::UrlPatternInit;
using pelorin::url::UrlPatternInput;
using pelorin::url::UrlPatternResult;

namespace {

// Cases skipped, keyed by the JSON text of their "pattern" member, with the reason.
struct Skip {
    const char* pattern;
    const char* reason;
};
constexpr Skip skipped_cases[] = {
    {nullptr, nullptr},  // none: every case runs
};

const char* skip_reason(const json& test) {
    const std::string key = test["pattern"].dump();
    for (const auto& skip : skipped_cases) {
        if (skip.pattern != nullptr && key == skip.pattern) return skip.reason;
    }
    return nullptr;
}

UrlPatternInit to_init(const json& object) {
    UrlPatternInit init;
    auto read = [&](const char* name, std::optional<std::string>& member) {
        if (object.contains(name)) member = object[name].get<std::string>();
    };
    read("protocol", init.protocol);
    read("username", init.username);
    read("password", init.password);
    read("hostname", init.hostname);
    read("port", init.port);
    read("pathname", init.pathname);
    read("search", init.search);
    read("hash", init.hash);
    read("baseURL", init.base_url);
    return init;
}

constexpr const char* components[] = {"protocol", "username", "password", "hostname",
                                      "port",     "pathname", "search",   "hash"};

const UrlPatternComponentResult& component_result(const UrlPatternResult& r, std::size_t i) {
    const UrlPatternComponentResult* all[] = {&r.protocol, &r.username, &r.password, &r.hostname,
                                              &r.port,     &r.pathname, &r.search,   &r.hash};
    return *all[i];
}

std::optional<std::string> init_member(const UrlPatternInit& init, std::size_t i) {
    const std::optional<std::string>* all[] = {&init.protocol, &init.username, &init.password,
                                               &init.hostname, &init.port,     &init.pathname,
                                               &init.search,   &init.hash};
    return *all[i];
}

// Builds the pattern from the case's constructor arguments.
pelorin::Result<UrlPattern> construct(const json& args) {
    bool ignore_case = false;
    std::optional<std::string> base;
    // The overloads are (input, baseURL, options) and (input, options).
    if (args.size() > 1 && args[1].is_string()) base = args[1].get<std::string>();
    if (args.size() > 1 && args[1].is_object()) ignore_case = args[1].value("ignoreCase", false);
    if (args.size() > 2 && args[1].is_string() && args[2].is_object())
        ignore_case = args[2].value("ignoreCase", false);
    if (args.empty()) return UrlPattern::from_init(UrlPatternInit{}, false);
    if (args[0].is_string())
        return UrlPattern::parse(args[0].get<std::string>(), base, ignore_case);
    // new URLPattern(init, baseURL) is a TypeError.
    if (base) return pelorin::fail("a base URL cannot accompany a URLPatternInit");
    return UrlPattern::from_init(to_init(args[0]), ignore_case);
}

// The pattern string the harness expects for a component when the case does not say.
std::string default_expected(const json& test, std::size_t index) {
    const std::string component = components[index];
    const json& args = test["pattern"];
    if (test.contains("exactly_empty_components")) {
        for (const auto& c : test["exactly_empty_components"])
            if (c == component) return "";
    }
    const json first = args.empty() ? json::object() : args[0];
    if (first.is_object() && first.contains(component)) return first[component].get<std::string>();
    static const std::map<std::string, std::vector<std::string>> earlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
    if (first.is_object()) {
        for (const auto& e : earlier.at(component))
            if (first.contains(e)) return "*";
    }
    std::optional<pelorin::url::Url> base;
    if (first.is_object() && first.contains("baseURL")) {
        base = pelorin::url::Url::parse(first["baseURL"].get<std::string>());
    } else if (args.size() > 1 && args[1].is_string()) {
        base = pelorin::url::Url::parse(args[1].get<std::string>());
    }
    if (base && component != "username" && component != "password") {
        switch (index) {
            case 0: return std::string(base->scheme());
            case 3: return std::string(base->hostname());
            case 4: return std::string(base->port());
            case 5: return std::string(base->pathname());
            case 6: return std::string(base->search().empty() ? "" : base->search().substr(1));
            case 7: return std::string(base->hash().empty() ? "" : base->hash().substr(1));
            default: break;
        }
    }
    return "*";
}

std::string describe(const json& test) {
    return test["pattern"].dump() + " inputs " + test.value("inputs", json()).dump();
}

// Returns an empty text when the case passes, else what went wrong.
std::string run_case(const json& test) {
    auto pattern = construct(test["pattern"]);
    if (test.contains("expected_obj") && test["expected_obj"] == "error") {
        return pattern ? "expected a constructor error" : "";
    }
    if (!pattern) return "constructor failed: " + pattern.error().message;
    std::string problems;
    const json expected_obj = test.value("expected_obj", json::object());
    for (std::size_t i = 0; i < 8; ++i) {
        std::string expected = expected_obj.contains(components[i])
                                   ? expected_obj[components[i]].get<std::string>()
                                   : default_expected(test, i);
        auto actual = pattern->component(static_cast<pelorin::url::UrlPatternComponentKind>(i));
        if (actual != expected) {
            problems += std::string(" ") + components[i] + "=" + json(std::string(actual)).dump() +
                        " (expected " + json(expected).dump() + ")";
        }
    }
    if (!test.contains("inputs")) return problems;
    const json& inputs = test["inputs"];
    // exec() without arguments reads an empty URLPatternInit.
    UrlPatternInput input = inputs.empty()          ? UrlPatternInput(UrlPatternInit{})
                            : inputs[0].is_string() ? UrlPatternInput(inputs[0].get<std::string>())
                                                    : UrlPatternInput(to_init(inputs[0]));
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    auto result = pattern->exec(input, base);
    const json expected_match = test.value("expected_match", json());
    if (expected_match == "error") {
        return problems + (result ? " expected a match error" : "");
    }
    if (!result) return problems + " exec error: " + result.error().message;
    if (expected_match.is_null()) {
        if (result->has_value()) problems += " expected no match";
        return problems;
    }
    if (!result->has_value()) return problems + " expected a match";
    const UrlPatternResult& match = **result;
    // test() must agree with exec().
    bool tested = std::holds_alternative<std::string>(input)
                      ? pattern->test(std::get<std::string>(input), base)
                      : pattern->test(std::get<UrlPatternInit>(input));
    if (!tested) problems += " test() disagrees with exec()";
    const json expected_inputs =
        expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
    if (expected_inputs.size() != match.inputs.size()) {
        problems += " inputs size";
    } else {
        for (std::size_t i = 0; i < match.inputs.size(); ++i) {
            if (const auto* s = std::get_if<std::string>(&match.inputs[i])) {
                if (!expected_inputs[i].is_string() || *s != expected_inputs[i].get<std::string>())
                    problems += " inputs[" + std::to_string(i) + "]";
            } else {
                const auto& init = std::get<UrlPatternInit>(match.inputs[i]);
                const auto expected_init = to_init(expected_inputs[i]);
                for (std::size_t c = 0; c < 8; ++c) {
                    if (init_member(init, c) != init_member(expected_init, c))
                        problems += " inputs[" + std::to_string(i) + "]." + components[c];
                }
            }
        }
    }
    for (std::size_t i = 0; i < 8; ++i) {
        json expected;
        if (expected_match.contains(components[i])) {
            expected = expected_match[components[i]];
        } else {
            expected = {{"input", ""}, {"groups", json::object()}};
            bool exactly_empty = false;
            if (test.contains("exactly_empty_components")) {
                for (const auto& c : test["exactly_empty_components"])
                    if (c == components[i]) exactly_empty = true;
            }
            if (!exactly_empty) expected["groups"]["0"] = "";
        }
        const auto& actual = component_result(match, i);
        json actual_json = {{"input", actual.input}, {"groups", json::object()}};
        for (const auto& [name, value] : actual.groups) {
            actual_json["groups"][name] = value ? json(*value) : json(nullptr);
        }
        if (actual_json != expected) {
            problems += std::string(" ") + components[i] + " match " + actual_json.dump() +
                        " (expected " + expected.dump() + ")";
        }
    }
    return problems;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: wpt_urlpattern_runner <wpt data folder>\n";
        return 2;
    }
    std::ifstream file(std::string(argv[1]) + "/urlpatterntestdata.json");
    if (!file) {
        std::cerr << "cannot read urlpatterntestdata.json\n";
        return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    const json cases = json::parse(pelorin::testing::replace_lone_surrogates(text.str()));
    int passed = 0, failed = 0, skipped = 0;
    for (const auto& test : cases) {
        if (const char* reason = skip_reason(test)) {
            ++skipped;
            std::cout << "SKIP " << describe(test) << ": " << reason << "\n";
            continue;
        }
        std::string problems = run_case(test);
        if (problems.empty()) {
            ++passed;
        } else {
            ++failed;
            std::cout << "FAIL " << describe(test) << ":" << problems << "\n";
        }
    }
    std::cout << passed << " passed, " << failed << " failed, " << skipped << " skipped\n";
    return failed == 0 ? 0 : 1;
}
