// Calls GLib functions that report failure through a GError** out-parameter and turns
// the outcome into a Result. GLib sets the error exactly when the call fails, so the
// error decides: a call that set it failed whatever it returned, one that did not
// succeeded. The call should wrap any owned pointer it returns (GVariantPtr, adopt(...))
// so that the value of a failed call is freed here.
//
//     auto reply = PELORIN_TRY(with_gerror([&](GError** error) {
//         return GVariantPtr(g_dbus_connection_call_sync(..., error));
//     }));
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/glib_ptr.h"
#include "base/result.h"

namespace pelorin {

template <class F>
using GErrorCallValue = std::invoke_result_t<F&, GError**>;

// The call's value, or the GError it set (for callers that need its domain and code).
template <class F>
[[nodiscard]] std::expected<GErrorCallValue<F>, GErrorPtr> catch_gerror(F&& call) {
    using Value = GErrorCallValue<F>;
    GError* raw = nullptr;
    if constexpr (std::is_void_v<Value>) {
        std::invoke(call, &raw);
        if (raw != nullptr) {
            return std::unexpected(GErrorPtr(raw));
        }
        return {};
    } else {
        Value value = std::invoke(call, &raw);
        if (raw != nullptr) {
            return std::unexpected(GErrorPtr(raw));
        }
        return value;
    }
}

// The GError's message as the Error's text.
[[nodiscard]] inline Error gerror_text(const GError& error) {
    return Error{error.message != nullptr ? std::string(error.message) : std::string()};
}

// The call's value, or the GError's message as the Error.
template <class F>
[[nodiscard]] Result<GErrorCallValue<F>> with_gerror(F&& call) {
    auto outcome = catch_gerror(std::forward<F>(call));
    if (!outcome) {
        return std::unexpected(gerror_text(*outcome.error()));
    }
    if constexpr (std::is_void_v<GErrorCallValue<F>>) {
        return {};
    } else {
        return std::move(*outcome);
    }
}

}  // namespace pelorin
