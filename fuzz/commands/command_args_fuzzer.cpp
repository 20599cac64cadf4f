// Feeds a page's JSON arguments to the command arguments reader, with every kind of
// value the command sets read, and to the notification options, action types and
// remove_active entries of the notification set. Nothing may crash or hang, a refusal
// always has its reason, and options that were accepted must read back the same from
// what the shell writes out for them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_args/args.h"
#include "command_args/notification_options.h"

namespace {

using namespace pelorin;
using namespace pelorin::commands;
using nlohmann::json;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <class T>
void read_as(const CommandArgs& args, const char* key) {
    auto required = args.required<T>(key);
    if (!required) {
        check(!required.error().message.empty());
    }
    auto optional = args.optional<T>(key);
    if (!optional) {
        check(!optional.error().message.empty());
    }
}

void read_options(const json& value) {
    auto options = ArgDecoder<NotificationOptions>::decode(value);
    if (!options) {
        check(!options.error().empty());
        return;
    }
    const json written = options->to_json();
    check(written.is_object() && written.size() == 23);
    auto again = ArgDecoder<NotificationOptions>::decode(written);
    check(again.has_value());
    check(again->to_json() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // The last byte says whether the call came as a bytes payload; the rest is the JSON.
    FuzzedDataProvider data(bytes, size);
    const bool as_bytes = data.ConsumeBool();
    const std::string text = data.ConsumeRemainingBytesAsString();
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return 0;
    }

    const CommandArgs args("fuzz", value, as_bytes);
    for (const char* key : {"a", "options", "types", "notifications", "id"}) {
        read_as<json>(args, key);
        read_as<std::string>(args, key);
        read_as<bool>(args, key);
        read_as<double>(args, key);
        read_as<std::uint8_t>(args, key);
        read_as<std::uint32_t>(args, key);
        read_as<std::int32_t>(args, key);
        read_as<std::int64_t>(args, key);
        read_as<std::uint64_t>(args, key);
        read_as<std::vector<std::string>>(args, key);
        read_as<std::map<std::string, std::uint32_t>>(args, key);
        read_as<std::optional<std::string>>(args, key);
        read_as<EventName>(args, key);
        read_as<EventTarget>(args, key);
        read_as<ChannelReference>(args, key);
        read_as<NotificationOptions>(args, key);
        read_as<std::vector<NotificationActionType>>(args, key);
        read_as<std::vector<ActiveNotificationRef>>(args, key);
    }

    read_options(value);
    if (value.is_object() && value.contains("options")) {
        read_options(value["options"]);
    }
    (void)ArgDecoder<NotificationActionType>::decode(value);
    (void)ArgDecoder<ActiveNotificationRef>::decode(value);
    return 0;
}
