/*
 * Decodes the page's notification arguments: the options of a notification, its attachments,
 * actions, action types and the reference to an active one, each through an ArgDecoder returning a
 * value or a reason. Members are read through read_member and read_required, and many are only
 * type-checked into throwaway locals. The option_fields tuple pairs every NotificationOptions
 * member with its page name. That one tuple drives both reading in decode and writing in to_json,
 * so an entry added there changes both. A schedule is validated for its shape but kept as the
 * page's raw JSON.
 */
#include "command_args/notification_options.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

namespace pelorin::commands {
namespace {

using Reason = std::unexpected<std::string>;
using Checked = std::expected<void, std::string>;

// The notification options are read strictly: only members whose type has a null take
// null, and an absent member leaves the option's default as it is.
template <class T>
Checked read_member(const nlohmann::json& object, std::string_view key, T& out) {
    // Leaves out untouched when the member is absent, which is why one throwaway flag can be
    // reused for several keys in the checks below.
    if (auto value = PELORIN_TRY(member<T>(object, key, NullMember::value))) {
        out = std::move(*value);
    }
    return {};
}

template <class T>
Checked read_required(const nlohmann::json& object, std::string_view key, T& out) {
    // On a missing or mistyped member the early return skips the assignment, so out keeps its
    // previous value.
    out = PELORIN_TRY(required_member<T>(object, key, NullMember::value));
    return {};
}

// A member that must be a JSON number when present.
Checked check_number(const nlohmann::json& object, std::string_view key) {
    // Only the JSON type is tested, so 3.5 and -1 both pass. For example, "hour": "3" gives
    // "invalid type: string, expected a number for `hour`".
    auto found = object.find(key);
    if (found == object.end() || found->is_number()) {
        return {};
    }
    return Reason(
        fmt::format("invalid type: {}, expected a number for `{}`", found->type_name(), key));
}

// ISO 8601 date and time that names its offset: "2026-01-02T03:04:05+01:00" or "...Z".
bool is_date_time_with_offset(const std::string& text) {
    // Decides by position: the first 'T', 't' or space must sit at index 8 or later, and a Z, z, +
    // or - must follow it. For "2026-01-02T03:04:05Z" the T is at index 10 and "03:04:05Z" holds
    // Z, so it passes. "2026-01-02T03:04:05" has no sign after the T and fails.
    auto time_start = text.find_first_of("Tt ");
    if (time_start == std::string::npos || time_start < 8) {
        return false;
    }
    std::string_view time = std::string_view(text).substr(time_start + 1);
    return time.find_first_of("Zz+-") != std::string_view::npos;
}

Checked check_schedule_at(const nlohmann::json& at) {
    if (!at.is_object()) {
        return Reason(unexpected_map(at));
    }
    std::string date;
    bool flag = false;
    // Member types are checked before the date text, so a non-bool "repeating" is reported even
    // when the date is also bad.
    PELORIN_TRY_STATUS(read_required(at, "date", date));
    PELORIN_TRY_STATUS(read_member(at, "repeating", flag));
    PELORIN_TRY_STATUS(read_member(at, "allowWhileIdle", flag));
    if (!is_date_time_with_offset(date)) {
        return Reason(
            fmt::format("invalid date `{}`, expected an ISO 8601 date and time with offset", date));
    }
    return {};
}

Checked check_schedule_interval(const nlohmann::json& outer) {
    if (!outer.is_object()) {
        return Reason(unexpected_map(outer));
    }
    // Any JSON reads into this variable, and the object check below then gives the map reason for
    // a non-object interval.
    nlohmann::json interval;
    bool flag = false;
    PELORIN_TRY_STATUS(read_required(outer, "interval", interval));
    PELORIN_TRY_STATUS(read_member(outer, "allowWhileIdle", flag));
    if (!interval.is_object()) {
        return Reason(unexpected_map(interval));
    }
    // Each unit is optional but must be a number when given; members outside this list are not
    // examined.
    for (std::string_view key : {"year", "month", "day", "weekday", "hour", "minute", "second"}) {
        PELORIN_TRY_STATUS(check_number(interval, key));
    }
    return {};
}

Checked check_schedule_every(const nlohmann::json& every) {
    // The unit names a page may give for "interval"; "count" must be a number, but its value is
    // not limited here.
    static constexpr std::array<std::string_view, 8> units = {
        "year", "month", "twoWeeks", "week", "day", "hour", "minute", "second"};
    if (!every.is_object()) {
        return Reason(unexpected_map(every));
    }
    std::string unit;
    nlohmann::json count;
    bool flag = false;
    // In this schedule "interval" is a unit string, unlike the object that the interval schedule
    // takes.
    PELORIN_TRY_STATUS(read_required(every, "interval", unit));
    PELORIN_TRY_STATUS(read_required(every, "count", count));
    PELORIN_TRY_STATUS(read_member(every, "allowWhileIdle", flag));
    if (std::find(units.begin(), units.end(), unit) == units.end()) {
        return Reason(fmt::format(
            "unknown variant `{}`, expected one of `year`, `month`, `twoWeeks`, `week`, `day`, "
            "`hour`, `minute`, `second`",
            unit));
    }
    if (!count.is_number()) {
        return Reason(
            fmt::format("invalid type: {}, expected a number for `count`", count.type_name()));
    }
    return {};
}

// Exactly one of "at", "interval" and "every".
Checked check_schedule(const nlohmann::json& value) {
    // {"at": {...}, "every": {...}} has size 2 and fails before either body is looked at, and {}
    // fails the same way.
    if (!value.is_object()) {
        return Reason(unexpected_map(value));
    }
    if (value.size() != 1) {
        return Reason("expected a schedule with exactly one of `at`, `interval`, `every`");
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
    return Reason(
        fmt::format("unknown variant `{}`, expected one of `at`, `interval`, `every`", kind));
}

// Wraps the checked schedule JSON so that read_member can take it as a type with its own
// ArgDecoder.
struct Schedule {
    nlohmann::json value;
};

}  // namespace

template <>
struct ArgDecoder<Schedule> {
    // Checks the shape and keeps a copy of the page's JSON unchanged; to_json later writes that
    // same value back.
    static std::expected<Schedule, std::string> decode(const nlohmann::json& value) {
        PELORIN_TRY_STATUS(check_schedule(value));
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
        // Both id and url are required, and nothing else in the object is read.
        PELORIN_TRY_STATUS(read_required(value, "id", attachment.id));
        PELORIN_TRY_STATUS(read_required(value, "url", attachment.url));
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
        // The four flags and two input texts are only type-checked; the returned action holds just
        // id and title.
        bool flag = false;
        std::optional<std::string> text;
        PELORIN_TRY_STATUS(read_required(value, "id", action.id));
        PELORIN_TRY_STATUS(read_required(value, "title", action.title));
        for (std::string_view key :
             {"requiresAuthentication", "foreground", "destructive", "input"}) {
            PELORIN_TRY_STATUS(read_member(value, key, flag));
        }
        for (std::string_view key : {"inputButtonTitle", "inputPlaceholder"}) {
            PELORIN_TRY_STATUS(read_member(value, key, text));
        }
        return action;
    }
};

std::int32_t draw_notification_id() {
    // There is one generator per thread, seeded once from random_device on first use in that
    // thread. The full int32 range is drawn, so negative ids and zero can occur.
    static thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::int32_t>(INT32_MIN, INT32_MAX)(generator);
}

namespace {

// One member of NotificationOptions as the page names it. `Wire` is what the JSON holds
// when that differs from the member's own type (a schedule checked for its shape, the
// extra data read as a map of names).
template <class Member, class Wire = Member>
struct OptionField {
    std::string_view name;
    // Pointer to the member; Wire appears only in the type, where it selects the read path in
    // read_field.
    Member NotificationOptions::*member;
};
// Spelled out for compilers without deduction from aggregate initialisation (clang 16).
template <class Member>
OptionField(std::string_view, Member NotificationOptions::*) -> OptionField<Member>;

// An absent "id" leaves the member as it is, and decode then draws a random id.
void store(std::int32_t& id, std::optional<std::int32_t> wire) {
    if (wire) {
        id = *wire;
    }
}
void store(std::optional<nlohmann::json>& schedule, std::optional<Schedule> wire) {
    if (wire) {
        schedule = std::move(wire->value);
    }
}
// Always assigns. With "extra" absent the map is empty, so extra becomes an empty JSON object, not
// null.
void store(nlohmann::json& extra, std::map<std::string, nlohmann::json> wire) {
    extra = nlohmann::json(std::move(wire));
}

template <class T>
nlohmann::json written(const T& value) {
    return nlohmann::json(value);
}
template <class T>
nlohmann::json written(const std::optional<T>& value) {
    // An empty optional becomes JSON null, so to_json writes every key even when it is unset.
    return value ? nlohmann::json(*value) : nlohmann::json();
}
// Attachments are written as {"id", "url"} objects, the same two members their decoder requires.
nlohmann::json written(const std::vector<NotificationAttachment>& attachments) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& attachment : attachments) {
        list.push_back({{"id", attachment.id}, {"url", attachment.url}});
    }
    return list;
}

// Every member, in the order the page's object is read (the first bad member is the one
// reported) and written back with each activation.
constexpr auto option_fields = std::tuple{
    OptionField<std::int32_t, std::optional<std::int32_t>>{"id", &NotificationOptions::id},
    OptionField{"channelId", &NotificationOptions::channel_id},
    OptionField{"title", &NotificationOptions::title},
    OptionField{"body", &NotificationOptions::body},
    OptionField<std::optional<nlohmann::json>, std::optional<Schedule>>{
        "schedule", &NotificationOptions::schedule},
    OptionField{"largeBody", &NotificationOptions::large_body},
    OptionField{"summary", &NotificationOptions::summary},
    OptionField{"actionTypeId", &NotificationOptions::action_type_id},
    OptionField{"group", &NotificationOptions::group},
    OptionField{"groupSummary", &NotificationOptions::group_summary},
    OptionField{"sound", &NotificationOptions::sound},
    OptionField{"inboxLines", &NotificationOptions::inbox_lines},
    OptionField{"icon", &NotificationOptions::icon},
    OptionField{"largeIcon", &NotificationOptions::large_icon},
    OptionField{"iconColor", &NotificationOptions::icon_color},
    OptionField{"attachments", &NotificationOptions::attachments},
    OptionField<nlohmann::json, std::map<std::string, nlohmann::json>>{"extra",
                                                                       &NotificationOptions::extra},
    OptionField{"ongoing", &NotificationOptions::ongoing},
    OptionField{"autoCancel", &NotificationOptions::auto_cancel},
    OptionField{"silent", &NotificationOptions::silent},
    OptionField{"when", &NotificationOptions::when},
    OptionField{"usesChronometer", &NotificationOptions::uses_chronometer},
    OptionField{"chronometerCountDown", &NotificationOptions::chronometer_count_down},
};

// When Member and Wire match, the page value lands straight in the member; otherwise it is decoded
// into a default Wire and store converts it. Example: "id": 42 reads as optional<int32>{42}, and
// store sets id to 42.
template <class Member, class Wire>
Checked read_field(const nlohmann::json& object, const OptionField<Member, Wire>& field,
                   NotificationOptions& options) {
    if constexpr (std::is_same_v<Member, Wire>) {
        return read_member(object, field.name, options.*field.member);
    } else {
        Wire wire{};
        PELORIN_TRY_STATUS(read_member(object, field.name, wire));
        store(options.*field.member, std::move(wire));
        return {};
    }
}

}  // namespace

std::expected<NotificationOptions, std::string> ArgDecoder<NotificationOptions>::decode(
    const nlohmann::json& value) {
    if (!value.is_object()) {
        return Reason(unexpected_map(value));
    }
    NotificationOptions options;
    Checked read;
    // The first member that fails ends the reading.
    std::apply(
        [&](const auto&... field) {
            (void)((read = read_field(value, field, options), read.has_value()) && ...);
        },
        option_fields);
    // read holds the result of the last field tried. The fold over && stops at the first failure,
    // so an error here is that field's reason.
    if (!read) {
        return Reason(std::move(read.error()));
    }
    // `id` is a plain integer: null is a wrong type, not a missing member.
    if (value.contains("id") && value["id"].is_null()) {
        return Reason("invalid type: null, expected i32");
    }
    // A missing id is drawn at random, so two decodes of the same object give different ids.
    if (!value.contains("id")) {
        options.id = draw_notification_id();
    }
    return options;
}

// Writes every member under its page name in option_fields order. Unset optionals appear as null,
// and the schedule appears exactly as the page sent it.
nlohmann::json NotificationOptions::to_json() const {
    nlohmann::json object = nlohmann::json::object();
    std::apply(
        [&](const auto&... field) {
            ((object[std::string(field.name)] = written(this->*field.member)), ...);
        },
        option_fields);
    return object;
}

std::expected<NotificationActionType, std::string> ArgDecoder<NotificationActionType>::decode(
    const nlohmann::json& value) {
    if (!value.is_object()) {
        return Reason(unexpected_map(value));
    }
    NotificationActionType type;
    bool flag = false;
    std::optional<std::string> placeholder;
    // Only id is required. "actions" is kept, while the placeholder and the four flags are only
    // type-checked.
    PELORIN_TRY_STATUS(read_required(value, "id", type.id));
    PELORIN_TRY_STATUS(read_member(value, "actions", type.actions));
    PELORIN_TRY_STATUS(read_member(value, "hiddenPreviewsBodyPlaceholder", placeholder));
    for (std::string_view key : {"customDismissAction", "allowInCarPlay", "hiddenPreviewsShowTitle",
                                 "hiddenPreviewsShowSubtitle"}) {
        PELORIN_TRY_STATUS(read_member(value, key, flag));
    }
    return type;
}

std::expected<ActiveNotificationRef, std::string> ArgDecoder<ActiveNotificationRef>::decode(
    const nlohmann::json& value) {
    if (!value.is_object()) {
        return Reason(unexpected_map(value));
    }
    ActiveNotificationRef ref;
    // The object must carry a readable "id"; no other member is read.
    PELORIN_TRY_STATUS(read_required(value, "id", ref.id));
    return ref;
}

}  // namespace pelorin::commands
