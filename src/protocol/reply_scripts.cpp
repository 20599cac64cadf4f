/*
 * Composes the JavaScript text the shell evaluates in a page. Most results pass through
 * callback_script, which wraps a finished value expression in a runCallback call. channel_argument
 * adds the {message, index} envelope for page channels. The byte and fetch variants build that
 * value from a Uint8Array or from a later fetch of the data. The event scripts read and fill a
 * registry object kept on window under the names from the header. Every function only joins text,
 * so each piece it inserts must already be a valid script expression.
 */
#include "protocol/reply_scripts.h"

#include <fmt/format.h>

#include "protocol/event_target_json.h"
#include "protocol/json_text.h"
#include "protocol/script_template.h"

namespace pelorin::bridge {
namespace {

// With an index of 3 and the message x, the result is {message: x, index: 3}; the message goes in
// as script text and is not quoted.
std::string channel_argument(std::optional<std::uint32_t> index, std::string_view message) {
    if (!index) {
        return std::string(message);
    }
    return fmt::format("{{message: {}, index: {}}}", message, *index);
}

// The bytes 1, 2 and 255 give new Uint8Array([1,2,255]).buffer, so the receiver gets an
// ArrayBuffer rather than an array of numbers.
std::string bytes_buffer_expression(std::span<const std::uint8_t> bytes) {
    return fmt::format("new Uint8Array({}).buffer", bytes_as_json_array(bytes));
}

}  // namespace

std::string callback_value_expression(std::string_view json_text) {
    // front() is read only after the size test passes, so empty text never reaches it. A
    // 20000-byte "{...}" becomes JSON.parse('...'), while a long string or number literal stays as
    // it is.
    if (json_text.size() > json_parse_form_threshold &&
        (json_text.front() == '{' || json_text.front() == '[')) {
        std::string form = json_parse_form_of_json(json_text);
        if (form.size() <= json_parse_form_limit) {
            return form;
        }
    }
    return std::string(json_text);
}

std::string callback_script(std::uint32_t id, std::string_view value_expression) {
    std::string script;
    script.reserve(value_expression.size() + 64);
    script.append("window.__SHELL_INTERNALS__.runCallback(");
    script.append(std::to_string(id));
    script.append(", ");
    script.append(value_expression);
    script.append(")");
    return script;
}

std::string bytes_as_json_array(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Each byte takes at most three digits and one comma, plus the two brackets.
    out.reserve(bytes.size() * 4 + 2);
    out.push_back('[');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        out.append(std::to_string(bytes[i]));
    }
    out.push_back(']');
    return out;
}

std::string channel_json_script(std::uint32_t channel, std::optional<std::uint32_t> index,
                                std::string_view json_text) {
    return callback_script(channel, channel_argument(index, json_text));
}

std::string channel_bytes_script(std::uint32_t channel, std::optional<std::uint32_t> index,
                                 std::span<const std::uint8_t> bytes) {
    return callback_script(channel, channel_argument(index, bytes_buffer_expression(bytes)));
}

std::string channel_fetch_script(std::uint32_t channel, std::optional<std::uint32_t> index,
                                 std::uint32_t data_id) {
    // The page first fetches the stored data by sending data_id in the Shell-Channel-Id header,
    // and only then hands the response to the channel's callback; a failed fetch is only logged to
    // the page console.
    return fmt::format(
        "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, "
        "{{headers: {{'Shell-Channel-Id': '{}'}}}})"
        ".then((response) => window.__SHELL_INTERNALS__.runCallback({}, {}))"
        ".catch(console.error)",
        data_id, channel, channel_argument(index, "response"));
}

std::string channel_end_script(std::uint32_t channel, std::uint32_t index) {
    // The end marker always has the page-channel shape, with end: true in place of a message.
    return callback_script(channel, fmt::format("{{end: true, index: {}}}", index));
}

std::string console_error_script(std::string_view text) {
    return fmt::format("console.error({})", json_string_literal(text));
}

std::string emit_script(std::string_view event, std::string_view payload_json,
                        std::span<const std::uint32_t> ids) {
    std::string id_list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != 0) {
            id_list.push_back(',');
        }
        id_list.append(std::to_string(ids[i]));
    }
    id_list.push_back(']');
    // The script looks up the listeners function on window and calls it only if it exists, passing
    // the event object and the id list ("[]" for no ids).
    return fmt::format(
        "(function () {{ const fn = window['{}']; fn && fn({{event: '{}', payload: {}}}, {}) }})()",
        listeners_function_name, event, payload_json, id_list);
}

std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id) {
    // {0} is the registry's window name, {1} the event name as a JSON string, {2} the numeric
    // event id used as a property key, {3} the target's JSON and {4} the handler id. The registry
    // and each event table are created with a null prototype, so no inherited name collides with
    // an event name. Each entry is non-writable but configurable, so it can be deleted but not
    // overwritten.
    return fmt::format(
        "(function () {{"
        " const name = '{0}';"
        " if (!window[name]) {{ Object.defineProperty(window, name, {{value: "
        "Object.create(null)}}); }}"
        " const registry = window[name];"
        " const event = {1};"
        " if (!registry[event]) {{ registry[event] = Object.create(null); }}"
        " Object.defineProperty(registry[event], {2}, {{value: {{target: {3}, handlerId: {4}}},"
        " configurable: true, writable: false, enumerable: false}});"
        " }})()",
        listeners_object_name, json_string_literal(event), event_id,
        to_json_text(event_target_to_json(target)), handler_id);
}

}  // namespace pelorin::bridge
