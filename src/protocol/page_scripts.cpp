/*
 * Builds the page-side scripts by filling placeholders in script texts embedded at build time,
 * with replace_all. Values that enter JavaScript are first encoded as JSON, as a JSON.parse
 * expression for the transport script's values and as a string literal for labels and names, so
 * quotes inside them are escaped. Scripts without placeholders are returned as views of the
 * embedded text.
 */
#include "protocol/page_scripts.h"

#include "access/command_key.h"
#include "bridge_root_js.h"
#include "core_js.h"
#include "drag_region_js.h"
#include "event_set_js.h"
#include "message_handler_shim_js.h"
#include "metadata_js.h"
#include "opener_click_js.h"
#include "path_set_js.h"
#include "process_message_js.h"
#include "protocol/json_text.h"
#include "protocol/reply_scripts.h"
#include "protocol/script_template.h"
#include "transport_js.h"

namespace pelorin::bridge {
namespace {

// The os name the transport script decides by.
constexpr std::string_view os_name = "linux";

}  // namespace

std::string prepare_transport_script(std::string_view invoke_key) {
    // Inserted raw, since the message-processing function is script code rather than a value.
    std::string script =
        replace_all(transport_js, "__TEMPLATE_process_ipc_message_fn__", process_message_js);
    script = replace_all(script, "__TEMPLATE_os_name__", json_parse_expression(os_name));
    script = replace_all(script, "__TEMPLATE_fetch_channel_data_command__",
                         json_parse_expression(channel_fetch_command_key));
    // The invoke key is filled last, as the page receives it.
    return replace_all(script, "__TEMPLATE_invoke_key__", json_parse_expression(invoke_key));
}

std::string_view message_handler_shim_script() { return message_handler_shim_js; }

std::string_view bridge_root_script() { return bridge_root_js; }

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
    std::string script =
        replace_all(metadata_js, "__TEMPLATE_window_label__", json_string_literal(window_label));
    return replace_all(script, "__TEMPLATE_webview_label__", json_string_literal(webview_label));
}

std::string core_bridge_script(bool freeze_prototype) {
    // The freeze is inserted as a statement when asked for; otherwise its placeholder is removed.
    std::string script = replace_all(core_js, "__TEMPLATE_freeze_prototype__",
                                     freeze_prototype ? "Object.freeze(Object.prototype);" : "");
    script = replace_all(script, "__TEMPLATE_listeners_object__",
                         json_string_literal(listeners_object_name));
    return replace_all(script, "__TEMPLATE_listeners_function__",
                       json_string_literal(listeners_function_name));
}

std::string path_set_page_script() {
    // The Linux path separator and path-list delimiter, each as a JSON string literal.
    std::string script = replace_all(path_set_js, "__TEMPLATE_sep__", json_string_literal("/"));
    return replace_all(script, "__TEMPLATE_delimiter__", json_string_literal(":"));
}

std::string event_set_page_script() {
    // Uses the same listeners object name as core_bridge_script.
    return replace_all(event_set_js, "__TEMPLATE_listeners_object__",
                       json_string_literal(listeners_object_name));
}

std::string_view drag_region_page_script() { return drag_region_js; }

std::string_view opener_link_click_script() { return opener_click_js; }

}  // namespace pelorin::bridge
