// One page command on its way to a command set, and the way back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelorin {

class ApplicationHandle;

// Answers one call exactly once. Implementations are thread-safe: a command that runs
// on the task runtime answers from there and the answer travels to the main loop.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve_json(std::string json_text) = 0;
    virtual void resolve_bytes(std::vector<std::uint8_t> bytes) = 0;
    virtual void reject(nlohmann::json error) = 0;

    // Text that is not UTF-8 is written with U+FFFD: writing JSON must not throw, least
    // of all on a worker thread of the task runtime.
    void resolve(const nlohmann::json& value) {
        resolve_json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    void reject_text(std::string text) { reject(nlohmann::json(std::move(text))); }
};

struct CallerInfo {
    std::string webview_label;
    std::string window_label;
    std::string page_url;  // the calling page's address, serialised
};

struct Invocation {
    std::string command_key;                            // as sent, e.g. "plugin:app|name"
    std::string command;                                // the command name within its set
    nlohmann::json args;                                // the JSON body ({} when empty)
    std::optional<std::vector<std::uint8_t>> raw_body;  // an octet-stream body
    std::map<std::string, std::string> headers;         // names in lower case
    CallerInfo caller;
    std::shared_ptr<Responder> responder;
};

}  // namespace pelorin
