// RAII for GLib-owned memory and GObject references. Header-only and free of GTK, so
// libraries that only need GLib/GIO can use it.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace pelorin {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};

struct GErrorFree {
    void operator()(GError* error) const noexcept {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
};

struct GVariantUnref {
    void operator()(GVariant* value) const noexcept {
        if (value != nullptr) {
            g_variant_unref(value);
        }
    }
};

struct GBytesUnref {
    void operator()(GBytes* bytes) const noexcept {
        if (bytes != nullptr) {
            g_bytes_unref(bytes);
        }
    }
};

struct GMainContextUnref {
    void operator()(GMainContext* context) const noexcept {
        if (context != nullptr) {
            g_main_context_unref(context);
        }
    }
};

struct GStrvFree {
    void operator()(gchar** strv) const noexcept { g_strfreev(strv); }
};

// Owns one strong reference of a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;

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
