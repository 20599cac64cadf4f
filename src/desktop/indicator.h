// The system's application-indicator library, loaded at run time by name so that the
// program starts (without a tray) on a desktop that lacks it. GTK-free: the indicator
// and its menu pass through as opaque pointers. Main thread only, like every GTK
// object it touches.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace pelorin {

class IndicatorLibrary {
public:
    // Loads the first library of the known names that loads, once per process; the
    // error lists each loader error, one per line.
    [[nodiscard]] static Result<const IndicatorLibrary*> load();

    // A new indicator in the "application status" category; the caller owns the
    // returned reference (a GObject).
    void* create(const std::string& id, const std::string& icon_name) const;
    void set_icon_theme_path(void* indicator, const std::string& path) const;
    void set_active(void* indicator, bool active) const;
    void set_menu(void* indicator, void* gtk_menu) const;
    void set_label(void* indicator, const std::string& label) const;
    void set_icon(void* indicator, const std::string& icon_name) const;

private:
    IndicatorLibrary() = default;

    using NewFn = void* (*)(const char*, const char*, int);
    using SetTextFn = void (*)(void*, const char*);
    using SetIntFn = void (*)(void*, int);
    using SetPtrFn = void (*)(void*, void*);
    using SetLabelFn = void (*)(void*, const char*, const char*);
    using SetIconFn = void (*)(void*, const char*, const char*);

    NewFn m_new = nullptr;
    SetTextFn m_set_icon_theme_path = nullptr;
    SetIntFn m_set_status = nullptr;
    SetPtrFn m_set_menu = nullptr;
    SetLabelFn m_set_label = nullptr;
    SetIconFn m_set_icon_full = nullptr;
};

}  // namespace pelorin
