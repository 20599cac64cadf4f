// RAII for GLib-owned memory and GObject references. Header-only and free of GTK, so
// libraries that only need GLib/GIO can use it.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include "base/owner.h"

namespace pelorin {

// Owns a GLib object through the function that frees or unreferences it, e.g.
// GOwner<GMainLoop, g_main_loop_unref>.
template <class T, auto free_fn>
using GOwner = Owner<T, free_fn>;

// Owns one strong reference of a GObject.
template <class T>
using GObjectPtr = GOwner<T, g_object_unref>;

using GCharPtr = GOwner<gchar, g_free>;
using GErrorPtr = GOwner<GError, g_error_free>;
using GVariantPtr = GOwner<GVariant, g_variant_unref>;
using GBytesPtr = GOwner<GBytes, g_bytes_unref>;
using GStrvPtr = GOwner<gchar*, g_strfreev>;
using GMainContextPtr = GOwner<GMainContext, g_main_context_unref>;
using GMainLoopPtr = GOwner<GMainLoop, g_main_loop_unref>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
[[nodiscard]] GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference of our own; sinks a floating reference so that a freshly made
// widget is owned here and not by whichever container it is added to first.
template <class T>
[[nodiscard]] GObjectPtr<T> retain(T* object) {
    if (object != nullptr) {
        g_object_ref_sink(object);
    }
    return GObjectPtr<T>(object);
}

}  // namespace pelorin
