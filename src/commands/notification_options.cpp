/*
 * Decodes the page's JSON notification objects into the plug-in's structures and writes options
 * back as JSON. A MemberReader reads requested members in order, ignores any others and keeps only
 * the first failure, so each decoder makes all its reads and checks ok() once at the end.
 * Schedules and several flags and texts are checked for shape only: schedules are kept as raw JSON
 * and the flags and texts are discarded. The option_fields tuple lists each NotificationOptions
 * member once, and both decoding and to_json walk it, so a member added there is read and written
 * alike.
 */
#include "commands/notification_options.h"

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

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

// Reads the members of one JSON object; the first bad member ends the reading with its
// reason.
class MemberReader {
public:
    explicit MemberReader(const nlohmann::json& object) : m_object(object) {}

    // Leaves `out` as it is when the member is absent.
    template <class T>
    bool optional(std::string_view key, T& out) {
        // Once a reason is set, every later call is a no-op returning false, so only the first bad
        // member is reported.
        if (!m_reason.empty()) {
            return false;
        }
        auto found = m_object.find(key);
        if (found == m_object.end()) {
            return true;
        }
        // A failed decode leaves `out` unchanged and keeps its reason.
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
        // Only presence is tested here; the value, null included, is then decoded by optional.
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
    // An absent member passes, and so does any number, integer or not.
    auto found = object.find(key);
    if (found == object.end() || found->is_number()) {
        return {};
    }
    return fmt::format("invalid type: {}, expected a number for `{}`", found->type_name(), key);
}

// ISO 8601 date and time that names its offset: "2026-01-02T03:04:05+01:00" or "...Z".
bool is_date_time_with_offset(const std::string& text) {
    // Only the part after the first T, t or space is examined, for a Z, z, plus or minus; a
    // separator before position 8 rejects the text, and the date before it is not otherwise
    // checked.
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
    // `flag` is a throwaway target: repeating and allowWhileIdle must be booleans when present but
    // are not kept.
    bool flag = false;
    reader.required("date", date);
    reader.optional("repeating", flag);
    reader.optional("allowWhileIdle", flag);
    if (!reader.ok()) {
        return reader.take_reason();
    }
    // The date is checked only after every member read cleanly, so a missing or mistyped member is
    // reported before a bad date.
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
    // Read as raw JSON so that its units can be checked one by one; each unit is optional but must
    // be a number when present.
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
    // Unlike the interval schedule, "interval" here is a unit name checked against `units`, and
    // "count" may be any number.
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
    // An empty object and one naming two kinds are both rejected before the kind is looked at.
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

// Carries the schedule JSON unchanged once check_schedule accepts it, so the schedule decodes like
// any other wire type.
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
        // These flags and texts are only type-checked and then dropped; the action keeps just its
        // id and title.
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
    // Each thread seeds its own generator once from random_device; ids span the whole int32 range,
    // negatives included.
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
    Member NotificationOptions::* member;
};
// Spelled out for compilers without deduction from aggregate initialisation (clang 16).
template <class Member>
OptionField(std::string_view, Member NotificationOptions::*) -> OptionField<Member>;

// Only a present id is stored; an absent one keeps the default until decode draws a random id.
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
// Also called when the member is absent, because reader.optional still succeeds then; extra
// becomes an empty JSON object in that case.
void store(nlohmann::json& extra, std::map<std::string, nlohmann::json> wire) {
    extra = nlohmann::json(std::move(wire));
}

template <class T>
nlohmann::json written(const T& value) {
    return nlohmann::json(value);
}
template <class T>
nlohmann::json written(const std::optional<T>& value) {
    // An empty optional is written as null, so absent members still appear in the object.
    return value ? nlohmann::json(*value) : nlohmann::json();
}
// Attachments are written as objects of id and url.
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

template <class Member, class Wire>
void read_field(MemberReader& reader, const OptionField<Member, Wire>& field,
                NotificationOptions& options) {
    // Members whose wire type is their own are decoded in place; the others are decoded into a
    // default-built Wire and stored only when reading succeeded.
    if constexpr (std::is_same_v<Member, Wire>) {
        reader.optional(field.name, options.*field.member);
    } else {
        Wire wire{};
        if (reader.optional(field.name, wire)) {
            store(options.*field.member, std::move(wire));
        }
    }
}

}  // namespace

std::expected<NotificationOptions, std::string> ArgDecoder<NotificationOptions>::decode(
    const nlohmann::json& value) {
    if (!value.is_object()) {
        return Reason(unexpected_map(value));
    }
    NotificationOptions options;
    MemberReader reader(value);
    // Reads every field in tuple order; after the first failure the remaining reads do nothing.
    std::apply([&](const auto&... field) { (read_field(reader, field, options), ...); },
               option_fields);
    if (!reader.ok()) {
        return Reason(reader.take_reason());
    }
    // `id` is a plain integer: null is a wrong type, not a missing member.
    if (value.contains("id") && value["id"].is_null()) {
        return Reason("invalid type: null, expected i32");
    }
    // A missing id gets a fresh random one at each decode, so the same options decoded twice get
    // independent ids.
    if (!value.contains("id")) {
        options.id = draw_notification_id();
    }
    return options;
}

nlohmann::json NotificationOptions::to_json() const {
    nlohmann::json object = nlohmann::json::object();
    // Writes every member of option_fields, absent ones included, under the page's names.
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
    MemberReader reader(value);
    bool flag = false;
    std::optional<std::string> placeholder;
    reader.required("id", type.id);
    // actions is optional and stays empty when absent.
    reader.optional("actions", type.actions);
    reader.optional("hiddenPreviewsBodyPlaceholder", placeholder);
    // These flags, like the placeholder text, are type-checked and dropped; the type keeps only
    // its id and actions.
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
    // Only id is read; any other member of the reference is ignored.
    reader.required("id", ref.id);
    if (!reader.ok()) {
        return Reason(reader.take_reason());
    }
    return ref;
}

}  // namespace pelorin::commands
