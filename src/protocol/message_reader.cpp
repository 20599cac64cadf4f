/*
 * Turns the text of a page call into a HandlerMessage, and separately scans a possibly partial
 * text for the members that decide its fate. read_handler_message checks the JSON limits, parses
 * the whole object while watching its top-level keys for repeats, then reads cmd, callback, error,
 * payload, options and the invoke key in that order and returns the first error met.
 * scan_message_lead instead drives LeadScan through the reader's SAX interface, which builds no
 * value and stops at the first parse error. A top-level value that is not an object is an error
 * for the reader and an empty lead for the scan.
 */
#include "protocol/message_reader.h"

#include <set>

#include <fmt/format.h>

#include "protocol/bridge_request.h"
#include "protocol/json_text.h"
#include "protocol/request_reader.h"
#include "protocol/wire_text.h"

namespace pelorin::bridge {
namespace {

using Json = nlohmann::json;

// The object with its members, refusing a member that occurs twice at the top level.
Result<Json> parse_message_object(std::string_view text) {
    // The payload is one level down in the message: it may nest as deep as a body.
    if (auto status = check_json_limits(text, json_nesting_limit + 1); !status) {
        // Checked before parsing, so the reader never builds a value that is too deep or too
        // large.
        return std::unexpected(status.error());
    }
    // The reader keeps the last of two equal members silently, so watch the keys as
    // they are read. Depth 1 is the message object's own members.
    std::set<std::string> seen;
    // Only the first repeated key is kept; later repeats leave it unchanged.
    std::string duplicate;
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 && duplicate.empty()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!seen.insert(key).second) {
                duplicate = key;
            }
        }
        // Returning true keeps every value; the callback only observes.
        return true;
    };
    Json parsed;
    try {
        parsed = Json::parse(text.begin(), text.end(), watch);
    } catch (const Json::exception& error) {
        return fail(reader_error_text(error));
    }
    // E.g. the text "5" fails as "invalid type: integer `5`, expected a bridge message object".
    if (!parsed.is_object()) {
        return fail(invalid_type(parsed, "a bridge message object"));
    }
    // Reported only after the whole text parses, so a syntax error elsewhere takes precedence over
    // a repeated member.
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
    // The pointer points into `object` and is valid only while that object lives unchanged.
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
    // Only JSON integers pass; a float such as 1.0 is an invalid type.
    if (id.is_number_unsigned() || id.is_number_integer()) {
        // The sign is checked before any unsigned get, which would wrap a negative number: -1
        // fails as an invalid value, as does 4294967296, while 4294967295 passes.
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
    // A null options member is read the same as no options member.
    if (options.is_null()) {
        return {};
    }
    if (!options.is_object()) {
        return fail(invalid_type(options, "struct options"));
    }
    // A null headers member counts as absent. Names are lowercased, so "Content-Type" and
    // "content-type" share one entry and the one later in the object's key order wins.
    if (auto headers = options.find("headers"); headers != options.end() && !headers->is_null()) {
        if (!headers->is_object()) {
            return fail(invalid_type(*headers, "a map of header names to texts"));
        }
        for (const auto& [name, value] : headers->items()) {
            // The first non-string header value fails the whole message, even when earlier headers
            // have already been stored.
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

// Must match the member name read_handler_message requires.
constexpr std::string_view invoke_key_member = "__SHELL_INVOKE_KEY__";

// Follows the reader's events at the message object's own level and notes the key and
// the two callback ids. No value is built; the reader's own stack of open arrays and
// objects is a bit per level. A member's value counts once the event after it has come
// (a text cut short may end inside a number); a member given twice counts as absent.
// The scan ends at the end of the text or at the first thing the reader refuses, and
// reports what it found before.
class LeadScan final : public Json::json_sax_t {
public:
    MessageLead result() const {
        MessageLead lead;
        if (!m_top_is_object) {
            return lead;
        }
        // A member counted twice stays absent even if one of its values was valid.
        if (m_key.count == 1 && m_key.valid) {
            lead.invoke_key = m_key.text;
        }
        if (m_callback.count == 1 && m_callback.valid) {
            lead.callback = m_callback.id;
        }
        if (m_error.count == 1 && m_error.valid) {
            lead.error = m_error.id;
        }
        return lead;
    }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    // Negative integers are never ids. note_id runs before scalar, which resets m_member
    // afterwards.
    bool number_integer(number_integer_t value) override {
        if (m_depth == 1 && value >= 0) {
            note_id(static_cast<std::uint64_t>(value));
        }
        return scalar();
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (m_depth == 1) {
            note_id(value);
        }
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    // Only a string value of the key member is kept, so a callback given as a string stays
    // invalid.
    bool string(string_t& value) override {
        if (m_depth == 1 && m_member == Member::key) {
            m_pending_key = std::move(value);
            m_pending = Member::key;
        }
        return scalar();
    }
    // A key at the top level proves the previous member's value complete. E.g.
    // `{"callback":12,"error":3` yields callback 12 but no error: the 3 is never followed by
    // another event.
    bool key(string_t& name) override {
        if (m_depth == 1) {
            confirm();
            m_member = name == invoke_key_member ? Member::key
                       : name == "callback"      ? Member::callback
                       : name == "error"         ? Member::error
                                                 : Member::other;
            if (m_member != Member::other) {
                // Counted at the key, before its value, so a second occurrence makes the member
                // absent even if its value is cut off.
                ++found(m_member).count;
            }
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
    // Returning false stops the scan; what was confirmed so far is kept.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Member { other, key, callback, error };
    struct Found {
        int count = 0;
        std::string text;
        std::uint32_t id = 0;
        bool valid = false;
    };

    Found& found(Member member) {
        return member == Member::key ? m_key : member == Member::callback ? m_callback : m_error;
    }
    void note_id(std::uint64_t value) {
        // An id above u32 range is never noted, so the member stays invalid.
        if ((m_member == Member::callback || m_member == Member::error) && value <= UINT32_MAX) {
            m_pending_id = static_cast<std::uint32_t>(value);
            m_pending = m_member;
        }
    }
    // The value of the member before is complete: another event has come after it.
    void confirm() {
        if (m_pending == Member::key) {
            m_key.text = std::move(m_pending_key);
            m_key.valid = true;
        } else if (m_pending != Member::other) {
            found(m_pending).id = m_pending_id;
            found(m_pending).valid = true;
        }
        m_pending = Member::other;
    }
    bool scalar() {
        if (m_depth == 1) {
            m_member = Member::other;
        }
        return true;
    }
    bool open() {
        // A member whose value is an array or object is no longer tracked. Its nested events run
        // at depth 2 or more and do not touch it.
        if (m_depth == 1) {
            m_member = Member::other;
        }
        ++m_depth;
        return true;
    }
    bool close() {
        // Only closing the top object confirms the last member; closes of nested values do not.
        if (m_depth == 1) {
            confirm();
        }
        --m_depth;
        return true;
    }

    // The number of arrays and objects open at this point; 1 means inside the message object
    // itself.
    std::size_t m_depth = 0;
    bool m_top_is_object = false;
    Member m_member = Member::other;
    Member m_pending = Member::other;
    std::string m_pending_key;
    std::uint32_t m_pending_id = 0;
    Found m_key;
    Found m_callback;
    Found m_error;
};

}  // namespace

MessageLead scan_message_lead(std::string_view text) {
    LeadScan scan;
    (void)Json::sax_parse(text.begin(), text.end(), &scan);
    return scan.result();
}

std::optional<std::string> scan_invoke_key(std::string_view text) {
    return scan_message_lead(text).invoke_key;
}

// Shares its text with the custom scheme's refusal of a body that is too large.
std::string message_too_large() { return request_body_too_large(); }

Result<HandlerMessage> read_handler_message(std::string_view text) {
    auto parsed = parse_message_object(text);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    Json& object = *parsed;
    HandlerMessage message;

    // The order of these reads decides which error a message with several faults gets: a missing
    // cmd is reported before a bad callback.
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
    // Moved out of the parsed object, which is not read for the payload again.
    message.payload = std::move(object["payload"]);

    // An absent options member leaves the defaults: no headers and not blocked.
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
