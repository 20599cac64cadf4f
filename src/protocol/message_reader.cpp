#include "protocol/message_reader.h"

#include <set>

#include <fmt/format.h>

#include "protocol/bridge_request.h"
#include "protocol/json_text.h"
#include "protocol/wire_text.h"

namespace pelorin::bridge {
namespace {

using Json = nlohmann::json;

// The object with its members, refusing a member that occurs twice at the top level.
Result<Json> parse_message_object(std::string_view text) {
    if (auto status = check_json_limits(text); !status) {
        return std::unexpected(status.error());
    }
    // The reader keeps the last of two equal members silently, so watch the keys as
    // they are read. Depth 1 is the message object's own members.
    std::set<std::string> seen;
    std::string duplicate;
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && duplicate.empty()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!seen.insert(key).second) {
                duplicate = key;
            }
        }
        return true;
    };
    Json parsed;
    try {
        parsed = Json::parse(text.begin(), text.end(), watch);
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
    if (!parsed.is_object()) {
        return fail(invalid_type(parsed, "a bridge message object"));
    }
    if (!duplicate.empty()) {
        return failf("duplicate field `{}`", duplicate);
    }
    return parsed;
}

Result<const Json*> member(const Json& object, std::string_view name) {
    auto found = object.find(name);
    if (found == object.end()) {
        return failf("missing field `{}`", name);
    }
    return &*found;
}

Result<std::string> string_member(const Json& object, std::string_view name) {
    auto value = member(object, name);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (!(*value)->is_string()) {
        return fail(invalid_type(**value, "a string"));
    }
    return (*value)->get<std::string>();
}

Result<std::uint32_t> id_member(const Json& object, std::string_view name) {
    auto value = member(object, name);
    if (!value) {
        return std::unexpected(value.error());
    }
    const Json& id = **value;
    if (id.is_number_unsigned() || id.is_number_integer()) {
        if (id.is_number_integer() && !id.is_number_unsigned() && id.get<std::int64_t>() < 0) {
            return fail(invalid_value(id, "u32"));
        }
        if (id.get<std::uint64_t>() > UINT32_MAX) {
            return fail(invalid_value(id, "u32"));
        }
        return static_cast<std::uint32_t>(id.get<std::uint64_t>());
    }
    return fail(invalid_type(id, "u32"));
}

Status read_options(const Json& options, HandlerMessage& message) {
    if (options.is_null()) {
        return {};
    }
    if (!options.is_object()) {
        return fail(invalid_type(options, "struct options"));
    }
    if (auto headers = options.find("headers"); headers != options.end() && !headers->is_null()) {
        if (!headers->is_object()) {
            return fail(invalid_type(*headers, "a map of header names to texts"));
        }
        for (const auto& [name, value] : headers->items()) {
            if (!value.is_string()) {
                return fail(invalid_type(value, "a string"));
            }
            message.headers.insert_or_assign(ascii_lowercase(name), value.get<std::string>());
        }
    }
    if (auto blocked = options.find("customProtocolIpcBlocked");
        blocked != options.end() && !blocked->is_null()) {
        if (!blocked->is_boolean()) {
            return fail(invalid_type(*blocked, "a boolean"));
        }
        message.custom_protocol_ipc_blocked = blocked->get<bool>();
    }
    return {};
}

constexpr std::string_view invoke_key_member = "__SHELL_INVOKE_KEY__";

// Follows the reader's events at the message object's own level: which member is being
// read, and the text of the key member. No value is built; the reader's own stack of
// open arrays and objects is a bit per level.
class KeyScan final : public Json::json_sax_t {
public:
    std::optional<std::string> result() const {
        return m_top_is_object && m_key_members == 1 ? m_key : std::nullopt;
    }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (m_depth == 1 && m_in_key_member) {
            m_key = std::move(value);
        }
        return scalar();
    }
    bool key(string_t& name) override {
        m_in_key_member = m_depth == 1 && name == invoke_key_member;
        if (m_in_key_member) {
            ++m_key_members;
        }
        return true;
    }
    bool start_object(std::size_t) override {
        if (m_depth == 0) {
            m_top_is_object = true;
        }
        return open();
    }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        m_top_is_object = false;
        return false;
    }

private:
    bool scalar() {
        if (m_depth == 1) {
            m_in_key_member = false;
        }
        return true;
    }
    bool open() {
        if (m_depth == 1) {
            m_in_key_member = false;
        }
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    std::size_t m_depth = 0;
    bool m_top_is_object = false;
    bool m_in_key_member = false;
    int m_key_members = 0;
    std::optional<std::string> m_key;
};

}  // namespace

std::optional<std::string> scan_invoke_key(std::string_view text) {
    KeyScan scan;
    if (!Json::sax_parse(text.begin(), text.end(), &scan)) {
        return std::nullopt;
    }
    return scan.result();
}

std::string message_too_large() {
    return fmt::format("IPC message is larger than the limit of {} bytes", call_size_limit);
}

Result<HandlerMessage> read_handler_message(std::string_view text) {
    auto parsed = parse_message_object(text);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    Json& object = *parsed;
    HandlerMessage message;

    auto cmd = string_member(object, "cmd");
    if (!cmd) {
        return std::unexpected(cmd.error());
    }
    message.cmd = std::move(*cmd);

    auto callback = id_member(object, "callback");
    if (!callback) {
        return std::unexpected(callback.error());
    }
    message.callback = *callback;

    auto error = id_member(object, "error");
    if (!error) {
        return std::unexpected(error.error());
    }
    message.error = *error;

    auto payload = member(object, "payload");
    if (!payload) {
        return std::unexpected(payload.error());
    }
    message.payload = std::move(object["payload"]);

    if (auto options = object.find("options"); options != object.end()) {
        if (auto status = read_options(*options, message); !status) {
            return std::unexpected(status.error());
        }
    }

    auto key = string_member(object, "__SHELL_INVOKE_KEY__");
    if (!key) {
        return std::unexpected(key.error());
    }
    message.invoke_key = std::move(*key);
    return message;
}

}  // namespace pelorin::bridge
