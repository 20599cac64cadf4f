#include "commands/notification_options.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string_view>

#include <fmt/format.h>

namespace pelorin::commands {
namespace {

using Reason = std::unexpected<std::string>;

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

// Reads the members of one JSON object; the first bad member ends the reading with its
// reason.
class MemberReader {
public:
    explicit MemberReader(const nlohmann::json& object) : m_object(object) {}

    // Leaves `out` as it is when the member is absent.
    template <class T>
    bool optional(std::string_view key, T& out) {
        if (!m_reason.empty()) {
            return false;
        }
        auto found = m_object.find(key);
        if (found == m_object.end()) {
            return true;
        }
        auto decoded = ArgDecoder<T>::decode(*found);
        if (!decoded) {
            m_reason = std::move(decoded.error());
            return false;
        }
        out = std::move(*decoded);
        return true;
    }

    template <class T>
    bool required(std::string_view key, T& out) {
        if (!m_reason.empty()) {
            return false;
        }
        if (!m_object.contains(key)) {
            m_reason = missing_field(key);
            return false;
        }
        return optional(key, out);
    }

    bool ok() const { return m_reason.empty(); }
    std::string take_reason() { return std::move(m_reason); }

private:
    const nlohmann::json& m_object;
    std::string m_reason;
};

// A member that must be a JSON number when present.
std::string check_number(const nlohmann::json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_number()) {
        return {};
    }
    return fmt::format("invalid type: {}, expected a number for `{}`", found->type_name(), key);
}

// ISO 8601 date and time that names its offset: "2026-01-02T03:04:05+01:00" or "...Z".
bool is_date_time_with_offset(const std::string& text) {
    auto time_start = text.find_first_of("Tt ");
    if (time_start == std::string::npos || time_start < 8) {
        return false;
    }
    std::string_view time = std::string_view(text).substr(time_start + 1);
    return time.find_first_of("Zz+-") != std::string_view::npos;
}

std::string check_schedule_at(const nlohmann::json& at) {
    if (!at.is_object()) {
        return unexpected_map(at);
    }
    MemberReader reader(at);
    std::string date;
    bool flag = false;
    reader.required("date", date);
    reader.optional("repeating", flag);
    reader.optional("allowWhileIdle", flag);
    if (!reader.ok()) {
        return reader.take_reason();
    }
    if (!is_date_time_with_offset(date)) {
        return fmt::format("invalid date `{}`, expected an ISO 8601 date and time with offset", date);
    }
    return {};
}

std::string check_schedule_interval(const nlohmann::json& outer) {
    if (!outer.is_object()) {
        return unexpected_map(outer);
    }
    MemberReader reader(outer);
    nlohmann::json interval;
    bool flag = false;
    reader.required("interval", interval);
    reader.optional("allowWhileIdle", flag);
    if (!reader.ok()) {
        return reader.take_reason();
    }
    if (!interval.is_object()) {
        return unexpected_map(interval);
    }
    for (std::string_view key : {"year", "month", "day", "weekday", "hour", "minute", "second"}) {
        if (auto reason = check_number(interval, key); !reason.empty()) {
            return reason;
        }
    }
    return {};
}

std::string check_schedule_every(const nlohmann::json& every) {
    static constexpr std::array<std::string_view, 8> units = {
        "year", "month", "twoWeeks", "week", "day", "hour", "minute", "second"};
    if (!every.is_object()) {
        return unexpected_map(every);
    }
    MemberReader reader(every);
    std::string unit;
    nlohmann::json count;
    bool flag = false;
    reader.required("interval", unit);
    reader.required("count", count);
    reader.optional("allowWhileIdle", flag);
    if (!reader.ok()) {
        return reader.take_reason();
    }
    if (std::find(units.begin(), units.end(), unit) == units.end()) {
        return fmt::format(
            "unknown variant `{}`, expected one of `year`, `month`, `twoWeeks`, `week`, `day`, "
            "`hour`, `minute`, `second`",
            unit);
    }
    if (!count.is_number()) {
        return fmt::format("invalid type: {}, expected a number for `count`", count.type_name());
    }
    return {};
}

// Exactly one of "at", "interval" and "every"; the reason when not.
std::string check_schedule(const nlohmann::json& value) {
    if (!value.is_object()) {
        return unexpected_map(value);
    }
    if (value.size() != 1) {
        return "expected a schedule with exactly one of `at`, `interval`, `every`";
    }
    auto only = value.begin();
    const std::string& kind = only.key();
    const nlohmann::json& body = only.value();
    if (kind == "at") {
        return check_schedule_at(body);
    }
    if (kind == "interval") {
        return check_schedule_interval(body);
    }
    if (kind == "every") {
        return check_schedule_every(body);
    }
    return fmt::format("unknown variant `{}`, expected one of `at`, `interval`, `every`", kind);
}

struct Schedule {
    nlohmann::json value;
};

}  // namespace

template <>
struct ArgDecoder<Schedule> {
    static std::expected<Schedule, std::string> decode(const nlohmann::json& value) {
        if (auto reason = check_schedule(value); !reason.empty()) {
            return Reason(std::move(reason));
        }
        return Schedule{value};
    }
};

template <>
struct ArgDecoder<NotificationAttachment> {
    static std::expected<NotificationAttachment, std::string> decode(const nlohmann::json& value) {
        if (!value.is_object()) {
            return Reason(unexpected_map(value));
        }
        NotificationAttachment attachment;
        MemberReader reader(value);
        reader.required("id", attachment.id);
        reader.required("url", attachment.url);
        if (!reader.ok()) {
            return Reason(reader.take_reason());
        }
        return attachment;
    }
};

template <>
struct ArgDecoder<NotificationAction> {
    static std::expected<NotificationAction, std::string> decode(const nlohmann::json& value) {
        if (!value.is_object()) {
            return Reason(unexpected_map(value));
        }
        NotificationAction action;
        MemberReader reader(value);
        bool flag = false;
        std::optional<std::string> text;
        reader.required("id", action.id);
        reader.required("title", action.title);
        for (std::string_view key : {"requiresAuthentication", "foreground", "destructive", "input"}) {
            reader.optional(key, flag);
        }
        for (std::string_view key : {"inputButtonTitle", "inputPlaceholder"}) {
            reader.optional(key, text);
        }
        if (!reader.ok()) {
            return Reason(reader.take_reason());
        }
        return action;
    }
};

std::int32_t draw_notification_id() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::int32_t>(INT32_MIN, INT32_MAX)(generator);
}

std::expected<NotificationOptions, std::string> ArgDecoder<NotificationOptions>::decode(
    const nlohmann::json& value) {
    if (!value.is_object()) {
        return Reason(unexpected_map(value));
    }
    NotificationOptions options;
    MemberReader reader(value);
    std::optional<std::int32_t> id;
    std::optional<Schedule> schedule;
    reader.optional("id", id);
    reader.optional("channelId", options.channel_id);
    reader.optional("title", options.title);
    reader.optional("body", options.body);
    reader.optional("schedule", schedule);
    reader.optional("largeBody", options.large_body);
    reader.optional("summary", options.summary);
    reader.optional("actionTypeId", options.action_type_id);
    reader.optional("group", options.group);
    reader.optional("groupSummary", options.group_summary);
    reader.optional("sound", options.sound);
    reader.optional("inboxLines", options.inbox_lines);
    reader.optional("icon", options.icon);
    reader.optional("largeIcon", options.large_icon);
    reader.optional("iconColor", options.icon_color);
    reader.optional("attachments", options.attachments);
    std::map<std::string, nlohmann::json> extra;
    reader.optional("extra", extra);
    reader.optional("ongoing", options.ongoing);
    reader.optional("autoCancel", options.auto_cancel);
    reader.optional("silent", options.silent);
    reader.optional("when", options.when);
    reader.optional("usesChronometer", options.uses_chronometer);
    reader.optional("chronometerCountDown", options.chronometer_count_down);
    if (!reader.ok()) {
        return Reason(reader.take_reason());
    }
    // `id` is a plain integer: null is a wrong type, not a missing member.
    if (value.contains("id") && value["id"].is_null()) {
        return Reason("invalid type: null, expected i32");
    }
    options.id = id ? *id : draw_notification_id();
    if (schedule) {
        options.schedule = std::move(schedule->value);
    }
    options.extra = nlohmann::json(extra);
    return options;
}

nlohmann::json NotificationOptions::to_json() const {
    auto text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::json(*value) : nlohmann::json();
    };
    nlohmann::json attachment_list = nlohmann::json::array();
    for (const auto& attachment : attachments) {
        attachment_list.push_back({{"id", attachment.id}, {"url", attachment.url}});
    }
    return {
        {"id", id},
        {"channelId", text(channel_id)},
        {"title", text(title)},
        {"body", text(body)},
        {"schedule", schedule ? *schedule : nlohmann::json()},
        {"largeBody", text(large_body)},
        {"summary", text(summary)},
        {"actionTypeId", text(action_type_id)},
        {"group", text(group)},
        {"groupSummary", group_summary},
        {"sound", text(sound)},
        {"inboxLines", inbox_lines},
        {"icon", text(icon)},
        {"largeIcon", text(large_icon)},
        {"iconColor", text(icon_color)},
        {"attachments", attachment_list},
        {"extra", extra},
        {"ongoing", ongoing},
        {"autoCancel", auto_cancel},
        {"silent", silent},
        {"when", when ? nlohmann::json(*when) : nlohmann::json()},
        {"usesChronometer", uses_chronometer},
        {"chronometerCountDown", chronometer_count_down},
    };
}

std::expected<NotificationActionType, std::string> ArgDecoder<NotificationActionType>::decode(
    const nlohmann::json& value) {
    if (!value.is_object()) {
        return Reason(unexpected_map(value));
    }
    NotificationActionType type;
    MemberReader reader(value);
    bool flag = false;
    std::optional<std::string> placeholder;
    reader.required("id", type.id);
    reader.optional("actions", type.actions);
    reader.optional("hiddenPreviewsBodyPlaceholder", placeholder);
    for (std::string_view key : {"customDismissAction", "allowInCarPlay", "hiddenPreviewsShowTitle",
                                 "hiddenPreviewsShowSubtitle"}) {
        reader.optional(key, flag);
    }
    if (!reader.ok()) {
        return Reason(reader.take_reason());
    }
    return type;
}

std::expected<ActiveNotificationRef, std::string> ArgDecoder<ActiveNotificationRef>::decode(
    const nlohmann::json& value) {
    if (!value.is_object()) {
        return Reason(unexpected_map(value));
    }
    ActiveNotificationRef ref;
    MemberReader reader(value);
    reader.required("id", ref.id);
    if (!reader.ok()) {
        return Reason(reader.take_reason());
    }
    return ref;
}

}  // namespace pelorin::commands
