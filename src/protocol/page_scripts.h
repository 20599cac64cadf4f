// The page-side scripts of the bridge and of the command sets whose page scripts the
// bridge carries, prepared from the script files embedded at build time. No GTK.
#pragma once

#include <string>
#include <string_view>

namespace pelorin::bridge {

// The bridge transport script with its placeholders filled, in this order: the
// message-processing function (raw), the os name "linux", the channel-fetch command key
// and the invoke key, each of the last three as JSON.parse('<JSON string>').
std::string prepare_transport_script(std::string_view invoke_key);

std::string_view message_handler_shim_script();
std::string_view bridge_root_script();
// The labels as JSON strings.
std::string metadata_script(std::string_view window_label, std::string_view webview_label);
// Prototype freezing (when asked), the pattern record, `ipc`, the core functions and
// the event dispatcher.
std::string core_bridge_script(bool freeze_prototype);

// Page scripts of command sets and plug-ins; pages get them after the core bridge
// script, in registration order (init_scripts.h).
std::string path_set_page_script();
std::string event_set_page_script();
std::string_view drag_region_page_script();
std::string_view opener_link_click_script();

}  // namespace pelorin::bridge
