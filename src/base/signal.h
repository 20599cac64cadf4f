// Typed GObject signal connection. The template arguments spell the exact C signature
// of the signal (without the trailing user data), so a mismatch is a compile error
// here rather than a silent crash in G_CALLBACK. The closure owns the callable and
// frees it when the handler is disconnected or the instance dies.
//
// The handler runs inside GLib's signal emission, a C frame: whatever it throws is
// reported on standard error with the signal's name and where it was connected, and the
// emission goes on with the value-initialised result (FALSE for a boolean: "not
// handled", so the default handler still runs).
#pragma once

#include <glib-object.h>

#include <functional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "base/report.h"

namespace pelorin {

template <class Signature>
class SignalHandler;

template <class Return, class Instance, class... Args>
class SignalHandler<Return(Instance*, Args...)> {
public:
    using Function = std::function<Return(Instance*, Args...)>;

    static gulong connect(gpointer instance, const char* signal, Function function,
                          GConnectFlags flags = GConnectFlags{},
                          std::source_location where = std::source_location::current()) {
        auto* owned = new Closure{std::move(function), signal, where};
        return g_signal_connect_data(instance, signal, G_CALLBACK(&trampoline), owned, &destroy,
                                     flags);
    }

private:
    struct Closure {
        Function function;
        std::string signal;
        std::source_location where;
    };

    static Return trampoline(Instance* instance, Args... args, gpointer data) noexcept {
        auto& closure = *static_cast<Closure*>(data);
        return run_guarded(
            [&closure] {
                return handed_over_at("handler of signal \"" + closure.signal + "\" connected",
                                      closure.where);
            },
            [&]() -> Return { return closure.function(instance, args...); });
    }

    static void destroy(gpointer data, GClosure*) noexcept { delete static_cast<Closure*>(data); }
};

// connect<void(GtkWidget*)>(widget, "destroy", [](GtkWidget*) { ... });
template <class Signature, class Callable>
gulong connect(gpointer instance, const char* signal, Callable&& callable,
               GConnectFlags flags = GConnectFlags{},
               std::source_location where = std::source_location::current()) {
    return SignalHandler<Signature>::connect(instance, signal, std::forward<Callable>(callable),
                                             flags, where);
}

}  // namespace pelorin
