// The page's description of one notification and of its action types, read from the
// JSON of the "plugin:notification|..." commands. Every member is checked for its type,
// also those that this platform does not show, because they travel back to the page
// with each activation.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_args/args.h"

namespace pelorin::commands {

struct NotificationAttachment {
    std::string id;
    std::string url;
};

struct NotificationOptions {
    std::int32_t id = 0;  // drawn at random when the page leaves it out
    std::optional<std::string> channel_id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<nlohmann::json> schedule;  // checked for its shape, kept as sent
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<std::string> action_type_id;
    std::optional<std::string> group;
    bool group_summary = false;
    std::optional<std::string> sound;
    std::vector<std::string> inbox_lines;
    std::optional<std::string> icon;
    std::optional<std::string> large_icon;
    std::optional<std::string> icon_color;
    std::vector<NotificationAttachment> attachments;
    nlohmann::json extra = nlohmann::json::object();
    bool ongoing = false;
    bool auto_cancel = false;
    bool silent = false;
    std::optional<std::int64_t> when;
    bool uses_chronometer = false;
    bool chronometer_count_down = false;

    // All 23 members, every default written out.
    nlohmann::json to_json() const;
};

struct NotificationAction {
    std::string id;
    std::string title;
};

struct NotificationActionType {
    std::string id;
    std::vector<NotificationAction> actions;
};

// The "id" of one entry of "remove_active".
struct ActiveNotificationRef {
    std::int32_t id = 0;
};

// A random identifier for a notification that came without one.
std::int32_t draw_notification_id();

template <>
struct ArgDecoder<NotificationOptions> {
    static std::expected<NotificationOptions, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<NotificationActionType> {
    static std::expected<NotificationActionType, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<ActiveNotificationRef> {
    static std::expected<ActiveNotificationRef, std::string> decode(const nlohmann::json& value);
};

}  // namespace pelorin::commands
