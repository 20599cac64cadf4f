// Writes the URL fuzzers' seed corpora from the web-platform-tests data in the
// repository, one file per distinct input, named by its FNV-1a hash:
//   URL parser: every urltestdata.json input, as "base\ninput" when it has a base (the
//               fuzzer parses the first line as the base of the rest), and every
//               toascii.json input;
//   patterns:   every string in urlpatterntestdata.json's "pattern" and "inputs" lists,
//               and every string member of the URLPatternInit objects in them.
//   write_url_seeds <wpt data folder> <url seed folder> <pattern seed folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "wpt_json.h"

namespace {

using Json = nlohmann::json;

// The data holds lone surrogates as JSON escapes, which the JSON reader refuses; they
// become U+FFFD, as the URL APIs' USVString arguments would make them.
Json read_json(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    std::stringstream text;
    text << file.rdbuf();
    return Json::parse(pelorin::testing::replace_lone_surrogates(text.str()));
}

std::string file_name(const std::string& seed) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : seed) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

std::size_t write_all(const std::set<std::string>& seeds, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const std::string& seed : seeds) {
        std::ofstream out(folder / file_name(seed), std::ios::binary | std::ios::trunc);
        out << seed;
        if (!out) throw std::runtime_error("cannot write into " + folder.string());
    }
    return seeds.size();
}

// A pattern or an input is a string, or a URLPatternInit whose members are strings.
void add_pattern_values(const Json& list, std::set<std::string>& seeds) {
    if (!list.is_array()) return;
    for (const Json& item : list) {
        if (item.is_string()) {
            seeds.insert(item.get<std::string>());
        } else if (item.is_object()) {
            for (const auto& [key, value] : item.items()) {
                if (value.is_string()) seeds.insert(value.get<std::string>());
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr
            << "usage: write_url_seeds <wpt data folder> <url seed folder> <pattern seed folder>\n";
        return 2;
    }
    const std::filesystem::path wpt = argv[1];
    try {
        std::set<std::string> url_seeds;
        for (const Json& test : read_json(wpt / "urltestdata.json")) {
            if (!test.is_object()) continue;
            std::string input = test.at("input").get<std::string>();
            const Json& base = test.value("base", Json());
            url_seeds.insert(base.is_string() ? base.get<std::string>() + "\n" + input : input);
        }
        for (const Json& test : read_json(wpt / "toascii.json")) {
            if (test.is_object()) url_seeds.insert(test.at("input").get<std::string>());
        }
        std::set<std::string> pattern_seeds;
        for (const Json& test : read_json(wpt / "urlpatterntestdata.json")) {
            if (!test.is_object()) continue;
            add_pattern_values(test.value("pattern", Json()), pattern_seeds);
            add_pattern_values(test.value("inputs", Json()), pattern_seeds);
        }
        const std::size_t urls = write_all(url_seeds, argv[2]);
        const std::size_t patterns = write_all(pattern_seeds, argv[3]);
        std::cout << "URL fuzzer seeds: " << urls << ", pattern fuzzer seeds: " << patterns << "\n";
    } catch (const std::exception& error) {
        std::cerr << "write_url_seeds: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
