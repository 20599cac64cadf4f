// Notification options and action types for tests, read from JSON text as a page sends
// them. The text is the test's own, so a text that does not read stops the test program.
#pragma once

#include <nlohmann/json.hpp>

#include "base/check.h"
#include "command_args/notification_options.h"

namespace pelorin::test_support {

inline commands::NotificationOptions options_from(const char* text) {
    auto options =
        commands::ArgDecoder<commands::NotificationOptions>::decode(nlohmann::json::parse(text));
    PELORIN_CHECK(options.has_value(), "test options");
    return *options;
}

inline commands::NotificationActionType type_from(const char* text) {
    auto type =
        commands::ArgDecoder<commands::NotificationActionType>::decode(nlohmann::json::parse(text));
    PELORIN_CHECK(type.has_value(), "test action type");
    return *type;
}

}  // namespace pelorin::test_support
