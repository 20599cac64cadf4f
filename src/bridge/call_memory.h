// The calls of the page a web view shows that have reached the commands, so that none
// runs twice. The page may send one call again by the other way in when the first way
// failed in the page after the call had reached the shell (the engine cancels a
// custom-scheme request on a back or forward navigation, or on window.stop(), without
// the page leaving). A call is known by the id the page's transport gives it (the
// header Shell-Call-Id), together with its callback ids and command key; a call
// without that id (not made by the transport) is not remembered. A repeat is not run: it gets the
// first run's answer, at once when that is over, else when it comes. The memory is kept per
// web view across its page loads: a copy may reach the shell only after the next page has
// committed (the page before and the page after can live in different processes of the
// engine), and the ids of each page load are apart by their random part. It is bounded,
// oldest calls forgotten first. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "bridge/responder.h"
#include "protocol/bridge_request.h"

namespace pelorin::bridge {

// The calls remembered per web view, oldest forgotten first.
inline constexpr std::size_t remembered_calls = 1024;
// The bytes of answers kept per web view for repeats, and of one answer: an answer that does
// not fit is not kept (copying every large answer would slow every call), and a repeat
// of that call that comes after its answer is refused with repeat_answer_gone().
inline constexpr std::size_t remembered_answer_bytes = 16 * 1024 * 1024;
inline constexpr std::size_t remembered_answer_bytes_each = 1024 * 1024;

std::string repeat_answer_gone();

class CallMemory {
public:
    // The route a call that runs should answer through (it records the answer and passes
    // it on to `route` and to repeats), or nothing when the call is a repeat, which this
    // answers or has lined up for the first run's answer.
    std::shared_ptr<ReplyRoute> admit(std::string_view webview_label, const BridgeRequest& request,
                                      std::shared_ptr<ReplyRoute> route);

    class WebviewCalls;

private:
    std::map<std::string, std::shared_ptr<WebviewCalls>, std::less<>> m_webviews;
};

}  // namespace pelorin::bridge
