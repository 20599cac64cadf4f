// The scripts the shell evaluates in a page: callback replies, channel messages, event
// emission and listener registration. Pure text composition; no GTK; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/event_bus.h"

namespace pelorin::bridge {

// Above this many bytes, JSON objects and arrays go into the page as the argument of
// JSON.parse: the engine reads that much faster than a literal of the same size.
inline constexpr std::size_t json_parse_form_threshold = 10'240;
// The longest script string the engine accepts (2^30 - 3 bytes); beyond it the plain
// literal is used.
inline constexpr std::size_t json_parse_form_limit = (std::size_t{1} << 30) - 3;

// The page-side names of the event registry.
inline constexpr std::string_view listeners_function_name =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view listeners_object_name =
    "__internal_unstable_listeners_object_id__";

// The value of a callback argument: the JSON text itself, or its JSON.parse form when
// the text is longer than the threshold and begins with "{" or "[" (and the form stays
// within the limit).
std::string callback_value_expression(std::string_view json_text);

// window.__SHELL_INTERNALS__.runCallback(<id>, <value>)
std::string callback_script(std::uint32_t id, std::string_view value_expression);

// "[1,2,3]"
std::string bytes_as_json_array(std::span<const std::uint8_t> bytes);

// Channel messages. `index` is set for a page channel, whose receiver gets
// {message, index}; a response channel's receiver gets the value itself.
std::string channel_json_script(std::uint32_t channel, std::optional<std::uint32_t> index,
                                std::string_view json_text);
std::string channel_bytes_script(std::uint32_t channel, std::optional<std::uint32_t> index,
                                 std::span<const std::uint8_t> bytes);
std::string channel_fetch_script(std::uint32_t channel, std::optional<std::uint32_t> index,
                                 std::uint32_t data_id);
std::string channel_end_script(std::uint32_t channel, std::uint32_t index);

// console.error(<text as a JSON string>)
std::string console_error_script(std::string_view text);

// Delivers one event to the listeners `ids` of the page. `event` must be a valid event
// name (it goes between single quotes unchanged) and `payload_json` JSON text.
std::string emit_script(std::string_view event, std::string_view payload_json,
                        std::span<const std::uint32_t> ids);

// Records a listener in the page-side registry.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler_id);

}  // namespace pelorin::bridge
