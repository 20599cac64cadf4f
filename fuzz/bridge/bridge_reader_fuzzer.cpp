// Feeds hostile input to the two readers of page calls: the "ipc" scheme request
// reader (path, headers, body) and the message handler's parser. Neither may crash,
// hang or read out of bounds, and what they accept must hold together.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/event_target_json.h"
#include "protocol/json_text.h"
#include "protocol/message_reader.h"
#include "protocol/request_reader.h"
#include "protocol/wire_text.h"

namespace {

using namespace pelorin::bridge;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void fuzz_scheme_request(FuzzedDataProvider& data) {
    std::string path = data.ConsumeRandomLengthString(256);
    HeaderList headers;
    constexpr const char* names[] = {"Content-Type",     "Shell-Invoke-Key", "Origin",
                                     "Shell-Callback",   "Shell-Error",      "shell-callback",
                                     "Shell-Channel-Id", "X-Other"};
    int count = data.ConsumeIntegralInRange(0, 10);
    for (int i = 0; i < count; ++i) {
        const char* name = data.PickValueInArray(names);
        headers.emplace_back(name, data.ConsumeRandomLengthString(128));
    }
    std::string body = data.ConsumeRemainingBytesAsString();
    auto request = read_scheme_request(SchemeRequestParts{
        path, headers, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}});
    if (!request) {
        check(!request.error().message.empty());
        return;
    }
    // What the reader accepts is what the rest of the bridge relies on.
    check(request->page.has_value());
    check(is_visible_ascii(request->invoke_key));
    check(decode_utf8_lossy(request->command_key) == request->command_key);
    if (!request->raw_body) {
        (void)to_json_text(request->body);
    }
}

void fuzz_handler_message(FuzzedDataProvider& data) {
    std::string text = data.ConsumeRemainingBytesAsString();
    // A message is dropped on the scan's key alone when that key is wrong: wherever the
    // full reader accepts a message, the scan finds the same key.
    auto scanned = scan_invoke_key(text);
    auto message = read_handler_message(text);
    if (message) {
        check(scanned.has_value() && *scanned == message->invoke_key);
    }
    if (!message) {
        check(!message.error().message.empty());
        return;
    }
    (void)to_json_text(message->payload);
    (void)is_valid_event_name(message->cmd);
    auto target = event_target_from_json(message->payload);
    if (target) {
        check(event_target_from_json(event_target_to_json(*target)) == target);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    if (data.ConsumeBool()) {
        fuzz_scheme_request(data);
    } else {
        fuzz_handler_message(data);
    }
    return 0;
}
