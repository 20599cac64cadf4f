/*
 * Builds the argument errors of CommandArgs and decodes the JSON types whose decoders are not
 * written inline in the header. The header's required and optional first call lookup, then pass
 * the value to an ArgDecoder. invalid wraps that decoder's plain-text reason with the key and the
 * command name. The fixed-width integer decoders share decode_unsigned and decode_integer, which
 * take a range and a type name for the message.
 */
#include "command_args/args.h"

#include <fmt/format.h>

#include "protocol/channel_queue.h"
#include "protocol/event_target_json.h"
#include "protocol/json_text.h"

namespace pelorin::commands {

using bridge::invalid_type;
using bridge::invalid_value;

Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return Error{fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason)};
}

Error CommandArgs::missing(std::string_view key) const {
    // The reason repeats the command and key, so the full message names both twice: "invalid args
    // `KEY` for command `NAME`: command NAME missing required key KEY".
    return invalid(key, fmt::format("command {} missing required key {}", m_command, key));
}

Result<const nlohmann::json*> CommandArgs::lookup(std::string_view key) const {
    // A bytes payload fails before any key is looked at, so even an optional key gives this error
    // instead of reading as absent.
    if (m_bytes_payload) {
        return std::unexpected(invalid(
            key, fmt::format("command {} expected a value for key {} but the IPC call used a "
                             "bytes payload",
                             m_command, key)));
    }
    // Args that are not an object give nullptr for every key, so required reports the key missing
    // and optional returns an empty value.
    if (!m_args.is_object()) {
        return nullptr;
    }
    auto found = m_args.find(key);
    return found == m_args.end() ? nullptr : &*found;
}

std::expected<std::string, std::string> ArgDecoder<std::string>::decode(
    const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "a string"));
    }
    return value.get<std::string>();
}

std::expected<bool, std::string> ArgDecoder<bool>::decode(const nlohmann::json& value) {
    if (!value.is_boolean()) {
        return std::unexpected(invalid_type(value, "a boolean"));
    }
    return value.get<bool>();
}

std::expected<double, std::string> ArgDecoder<double>::decode(const nlohmann::json& value) {
    // Any JSON number passes, so the integer 5 decodes as 5.0.
    if (!value.is_number()) {
        return std::unexpected(invalid_type(value, "f64"));
    }
    return value.get<double>();
}

std::expected<std::uint64_t, std::string> decode_unsigned(const nlohmann::json& value,
                                                          std::uint64_t max,
                                                          std::string_view type_name) {
    // In nlohmann::json a parsed non-negative integer is unsigned, and it is checked against max:
    // 256 for "u8" gives an invalid-value reason. Floating-point numbers and non-numbers fall
    // through to the invalid-type reason.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > max) {
            return std::unexpected(invalid_value(value, type_name));
        }
        return number;
    }
    if (value.is_number_integer()) {  // negative
        return std::unexpected(invalid_value(value, type_name));
    }
    return std::unexpected(invalid_type(value, type_name));
}

std::expected<std::int64_t, std::string> decode_integer(const nlohmann::json& value,
                                                        std::int64_t min, std::uint64_t max,
                                                        std::string_view type_name) {
    // A value stored as unsigned is checked against max, and one stored as signed against min. For
    // "i32", both 2147483648 and -2147483649 give an invalid-value reason.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > max) {
            return std::unexpected(invalid_value(value, type_name));
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number < min) {
            return std::unexpected(invalid_value(value, type_name));
        }
        return number;
    }
    return std::unexpected(invalid_type(value, type_name));
}

std::string unexpected_sequence(const nlohmann::json& value) {
    return invalid_type(value, "a sequence");
}

std::string unexpected_map(const nlohmann::json& value) { return invalid_type(value, "a map"); }

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::expected<EventName, std::string> ArgDecoder<EventName>::decode(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "a string"));
    }
    const auto& name = value.get_ref<const std::string&>();
    // A badly formed name fails with the fixed event_name_reason text rather than a type
    // description.
    if (!bridge::is_valid_event_name(name)) {
        return std::unexpected(std::string(bridge::event_name_reason));
    }
    return EventName{name};
}

std::expected<EventTarget, std::string> ArgDecoder<EventTarget>::decode(
    const nlohmann::json& value) {
    // The target's own JSON reader decides which shapes are accepted; only its message is kept as
    // the reason.
    auto target = bridge::event_target_from_json(value);
    if (!target) {
        return std::unexpected(std::move(target.error().message));
    }
    return std::move(*target);
}

std::expected<ChannelReference, std::string> ArgDecoder<ChannelReference>::decode(
    const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "a string"));
    }
    // The string is parsed as a channel reference, and only the id is kept. The parser's message
    // becomes the reason.
    auto id = bridge::parse_channel_reference(value.get_ref<const std::string&>());
    if (!id) {
        return std::unexpected(std::move(id.error().message));
    }
    return ChannelReference{*id};
}

}  // namespace pelorin::commands
