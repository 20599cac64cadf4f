// Event names and `EventTarget` as they cross the bridge. No GTK; any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "protocol/event_bus.h"

namespace pelorin::bridge {

// Every character is a Unicode alphabetic or numeric character, or one of "-", "/",
// ":" and "_"; the empty name is valid. Text that is not UTF-8 is not a valid name.
bool is_valid_event_name(std::string_view name);

// The reason an event-name argument of a page command is refused.
inline constexpr std::string_view event_name_reason =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The error of the shell's own listen and emit operations for a bad name.
Error invalid_event_name(std::string_view name);

nlohmann::json event_target_to_json(const EventTarget& target);

// {"kind": "Any"|"AnyLabel"|"App"|"Window"|"Webview"|"ViewWindow"} with "label" for the
// labelled kinds. The error is the reason, in the JSON reader's words.
[[nodiscard]] Result<EventTarget> event_target_from_json(const nlohmann::json& value);

// Whether a listener registered with `listener` hears an event sent to `sent`. "Any" on
// either side matches everything. Otherwise equal targets match, and "AnyLabel" stands
// for every labelled kind: it matches any labelled target with the same label, in
// either role. "App" matches only "App".
bool target_matches(const EventTarget& listener, const EventTarget& sent);

}  // namespace pelorin::bridge
