// A call from WebKit that must be answered exactly once, even when serving it throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/report.h"

namespace pelorin::bridge {

// Runs `serve(handed_over)`. `serve` answers the call itself, or sets `handed_over` once
// something else (a responder) owns the answer. When it throws before that, the failure
// is reported like every guarded path and `answer_failure(reason)` answers the call with
// the exception's text; a call left unanswered would keep the page waiting for good.
// Nothing leaves by an exception.
template <class Serve, class AnswerFailure>
void serve_answered(std::string_view what, Serve&& serve, AnswerFailure&& answer_failure) noexcept {
    bool handed_over = false;
    std::optional<std::string> failure;
    run_guarded(what, [&] {
        try {
            serve(handed_over);
        } catch (...) {
            if (!handed_over) {
                failure = describe_current_exception();
            }
            throw;
        }
    });
    if (failure) {
        run_guarded(what, [&] { answer_failure(std::move(*failure)); });
    }
}

}  // namespace pelorin::bridge
