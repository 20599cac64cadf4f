// Typed GObject signal connection. The template arguments spell the exact C signature
// of the signal (without the trailing user data), so a mismatch is a compile error
// here rather than a silent crash in G_CALLBACK. The closure owns the callable and
// frees it when the handler is disconnected or the instance dies.
#pragma once

#include <glib-object.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace pelorin {

template <class Signature>
class SignalHandler;

template <class Return, class Instance, class... Args>
class SignalHandler<Return(Instance*, Args...)> {
public:
    using Function = std::function<Return(Instance*, Args...)>;

    static gulong connect(gpointer instance, const char* signal, Function function,
                          GConnectFlags flags = GConnectFlags{}) {
        auto* owned = new Function(std::move(function));
        return g_signal_connect_data(instance, signal, G_CALLBACK(&trampoline), owned,
                                     &destroy, flags);
    }

private:
    static Return trampoline(Instance* instance, Args... args, gpointer data) {
        auto& function = *static_cast<Function*>(data);
        return function(instance, args...);
    }

    static void destroy(gpointer data, GClosure*) { delete static_cast<Function*>(data); }
};

// connect<void(GtkWidget*)>(widget, "destroy", [](GtkWidget*) { ... });
template <class Signature, class Callable>
gulong connect(gpointer instance, const char* signal, Callable&& callable,
               GConnectFlags flags = GConnectFlags{}) {
    return SignalHandler<Signature>::connect(instance, signal,
                                             std::forward<Callable>(callable), flags);
}

}  // namespace pelorin
