// Reading a command's arguments from the JSON object of its request, shared by every
// command set. A failure names the argument and the command:
//   "invalid args `KEY` for command `NAME`: REASON"
// with REASON "command NAME missing required key KEY", "command NAME expected a value
// for key KEY but the IPC call used a bytes payload", or the JSON reader's description
// of the mismatch ("invalid type: integer `5`, expected a string").
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "protocol/event_bus.h"

namespace pelorin::commands {

// How a JSON value becomes a T; the error is the reason. Specialise for types of a set.
template <class T>
struct ArgDecoder;

// Reads arguments of one invocation. A payload that is JSON but not an object has no
// keys: every key is missing in it.
class CommandArgs {
public:
    // `args` is the request's JSON body and must outlive the reader; `bytes_payload`
    // says the call came as bytes instead.
    CommandArgs(std::string command, const nlohmann::json& args, bool bytes_payload)
        : m_command(std::move(command)), m_args(args), m_bytes_payload(bytes_payload) {}

    // The arguments of a call as the bridge hands it to a set (an Invocation): its
    // command name, its JSON body, and whether an octet-stream body came instead. A
    // template, so that this library stays below the one that defines the call.
    template <class Call>
        requires requires(const Call& call) {
            { call.command } -> std::convertible_to<std::string>;
            { call.args } -> std::convertible_to<const nlohmann::json&>;
            call.raw_body.has_value();
        }
    explicit CommandArgs(const Call& call)
        : CommandArgs(call.command, call.args, call.raw_body.has_value()) {}

    // A key that must be present (JSON null is a value: it decodes if T accepts null).
    template <class T>
    [[nodiscard]] Result<T> required(std::string_view key) const {
        const nlohmann::json* value = PELORIN_TRY(lookup(key));
        if (value == nullptr) {
            return std::unexpected(missing(key));
        }
        return decode<T>(key, *value);
    }

    // A key that may be absent or null.
    template <class T>
    [[nodiscard]] Result<std::optional<T>> optional(std::string_view key) const {
        const nlohmann::json* value = PELORIN_TRY(lookup(key));
        if (value == nullptr || value->is_null()) {
            return std::optional<T>();
        }
        return std::optional<T>(PELORIN_TRY(decode<T>(key, *value)));
    }

    // The argument error for a key with the given reason.
    Error invalid(std::string_view key, std::string_view reason) const;

private:
    // The value under the key, nullptr when absent; the bytes-payload error.
    Result<const nlohmann::json*> lookup(std::string_view key) const;
    Error missing(std::string_view key) const;

    template <class T>
    Result<T> decode(std::string_view key, const nlohmann::json& value) const {
        std::expected<T, std::string> decoded = ArgDecoder<T>::decode(value);
        if (!decoded) {
            return std::unexpected(invalid(key, decoded.error()));
        }
        return std::move(*decoded);
    }

    std::string m_command;
    const nlohmann::json& m_args;
    bool m_bytes_payload;
};

// Decoders of the common types.
template <>
struct ArgDecoder<nlohmann::json> {
    static std::expected<nlohmann::json, std::string> decode(const nlohmann::json& value) {
        return value;
    }
};
template <>
struct ArgDecoder<std::string> {
    static std::expected<std::string, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<bool> {
    static std::expected<bool, std::string> decode(const nlohmann::json& value);
};
template <>
struct ArgDecoder<double> {
    static std::expected<double, std::string> decode(const nlohmann::json& value);
};

// Integers of a fixed width: a JSON integer inside the type's range.
std::expected<std::int64_t, std::string> decode_integer(const nlohmann::json& value,
                                                        std::int64_t min, std::uint64_t max,
                                                        std::string_view type_name);
std::expected<std::uint64_t, std::string> decode_unsigned(const nlohmann::json& value,
                                                          std::uint64_t max,
                                                          std::string_view type_name);

// The decoded number in the narrower type (its range was checked).
template <class T, class Wide>
std::expected<T, std::string> narrowed(std::expected<Wide, std::string> wide) {
    // (Spelled out: GCC 12 takes the value of a moved-from expected here for
    // uninitialised.)
    if (!wide) {
        return std::unexpected(std::move(wide.error()));
    }
    return static_cast<T>(*wide);
}

template <>
struct ArgDecoder<std::uint8_t> {
    static std::expected<std::uint8_t, std::string> decode(const nlohmann::json& value) {
        return narrowed<std::uint8_t>(decode_unsigned(value, UINT8_MAX, "u8"));
    }
};
template <>
struct ArgDecoder<std::uint16_t> {
    static std::expected<std::uint16_t, std::string> decode(const nlohmann::json& value) {
        return narrowed<std::uint16_t>(decode_unsigned(value, UINT16_MAX, "u16"));
    }
};
template <>
struct ArgDecoder<std::uint32_t> {
    static std::expected<std::uint32_t, std::string> decode(const nlohmann::json& value) {
        return narrowed<std::uint32_t>(decode_unsigned(value, UINT32_MAX, "u32"));
    }
};
template <>
struct ArgDecoder<std::uint64_t> {
    static std::expected<std::uint64_t, std::string> decode(const nlohmann::json& value) {
        return decode_unsigned(value, UINT64_MAX, "u64");
    }
};
template <>
struct ArgDecoder<std::int32_t> {
    static std::expected<std::int32_t, std::string> decode(const nlohmann::json& value) {
        return narrowed<std::int32_t>(decode_integer(value, INT32_MIN, INT32_MAX, "i32"));
    }
};
template <>
struct ArgDecoder<std::int64_t> {
    static std::expected<std::int64_t, std::string> decode(const nlohmann::json& value) {
        return decode_integer(value, INT64_MIN, INT64_MAX, "i64");
    }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
    static std::expected<std::optional<T>, std::string> decode(const nlohmann::json& value) {
        if (value.is_null()) {
            return std::optional<T>();
        }
        return std::optional<T>(PELORIN_TRY(ArgDecoder<T>::decode(value)));
    }
};

std::string unexpected_sequence(const nlohmann::json& value);
std::string unexpected_map(const nlohmann::json& value);

template <class T>
struct ArgDecoder<std::vector<T>> {
    static std::expected<std::vector<T>, std::string> decode(const nlohmann::json& value) {
        if (!value.is_array()) {
            return std::unexpected(unexpected_sequence(value));
        }
        std::vector<T> items;
        items.reserve(value.size());
        for (const auto& item : value) {
            items.push_back(PELORIN_TRY(ArgDecoder<T>::decode(item)));
        }
        return items;
    }
};

template <class T>
struct ArgDecoder<std::map<std::string, T>> {
    static std::expected<std::map<std::string, T>, std::string> decode(
        const nlohmann::json& value) {
        if (!value.is_object()) {
            return std::unexpected(unexpected_map(value));
        }
        std::map<std::string, T> entries;
        for (const auto& [key, item] : value.items()) {
            entries.emplace(key, PELORIN_TRY(ArgDecoder<T>::decode(item)));
        }
        return entries;
    }
};

// Members of a JSON object, for the decoders of structured arguments: one more level of
// the same way of failing, a reason that CommandArgs turns into the argument error.
// Decoders chain them with PELORIN_TRY / PELORIN_TRY_STATUS, so the first bad member,
// in the order they are read, gives the reason. An absent required member's reason is
// "missing field `KEY`"; any other is the member's decoder's.
//
// Whether a member that holds null was given is the object's own rule: in most option
// objects null means "not given" (`absent`); in those that take null only for members
// whose type has one (`value`), null goes to the decoder, which refuses it for, say, a
// boolean.
enum class NullMember { absent, value };

template <class T>
std::expected<std::optional<T>, std::string> member(const nlohmann::json& object,
                                                    std::string_view key,
                                                    NullMember null = NullMember::absent) {
    auto found = object.find(key);
    if (found == object.end() || (null == NullMember::absent && found->is_null())) {
        return std::optional<T>();
    }
    return std::optional<T>(PELORIN_TRY(ArgDecoder<T>::decode(*found)));
}

std::string missing_field(std::string_view key);

template <class T>
std::expected<T, std::string> required_member(const nlohmann::json& object, std::string_view key,
                                              NullMember null = NullMember::absent) {
    std::optional<T> value = PELORIN_TRY(member<T>(object, key, null));
    if (!value) {
        return std::unexpected(missing_field(key));
    }
    return std::move(*value);
}

// An event name: the reason for a bad one is "Event name must include only
// alphanumeric characters, `-`, `/`, `:` and `_`.".
struct EventName {
    std::string text;
};
template <>
struct ArgDecoder<EventName> {
    static std::expected<EventName, std::string> decode(const nlohmann::json& value);
};

template <>
struct ArgDecoder<EventTarget> {
    static std::expected<EventTarget, std::string> decode(const nlohmann::json& value);
};

// A page channel's reference, "__CHANNEL__:<id>"; the reasons are "invalid channel
// string" and "invalid channel ID".
struct ChannelReference {
    std::uint32_t id = 0;
};
template <>
struct ArgDecoder<ChannelReference> {
    static std::expected<ChannelReference, std::string> decode(const nlohmann::json& value);
};

}  // namespace pelorin::commands
