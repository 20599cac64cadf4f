/*
 * Loads the application-indicator library with dlopen, trying four file names in turn and
 * resolving six functions into one static instance. std::call_once caches the result, so every
 * later call returns the same pointer or the same error. The member functions forward to the
 * resolved pointers, converting strings to C strings and a bool to the library's status values.
 */
#include "desktop/indicator.h"

#include <dlfcn.h>

#include <array>
#include <mutex>

namespace pelorin {

namespace {

// Values of the library's public enumerations.
constexpr int kCategoryApplicationStatus = 0;
// The library's status values, chosen by set_active.
constexpr int kStatusPassive = 0;
constexpr int kStatusActive = 1;

// Casts the dlsym result to the member's function-pointer type; returns false when the symbol is
// absent.
template <class Fn>
bool resolve(void* handle, const char* symbol, Fn& target) {
    target = reinterpret_cast<Fn>(dlsym(handle, symbol));
    return target != nullptr;
}

}  // namespace

Result<const IndicatorLibrary*> IndicatorLibrary::load() {
    static std::once_flag once;
    // A placeholder that the call_once body overwrites on every path, either with the library or
    // with the combined error.
    static Result<const IndicatorLibrary*> loaded = fail("");
    std::call_once(once, [] {
        // The ayatana names come first, and each versioned ".so.1" name is tried before its
        // unversioned form.
        static constexpr std::array<const char*, 4> kNames = {
            "libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so",
            "libappindicator3.so"};
        std::string errors;
        for (const char* name : kNames) {
            // Kept loaded for the life of the process: indicators outlive any caller.
            void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
            if (handle == nullptr) {
                // dlerror may return null, and the file name then stands in for the reason.
                const char* reason = dlerror();
                errors += '\n';
                errors += reason != nullptr ? reason : name;
                continue;
            }
            // A function-local static, so the pointer handed out stays valid for the life of the
            // process.
            static IndicatorLibrary library;
            // The && chain stops at the first symbol that is missing.
            bool complete = resolve(handle, "app_indicator_new", library.m_new) &&
                            resolve(handle, "app_indicator_set_icon_theme_path",
                                    library.m_set_icon_theme_path) &&
                            resolve(handle, "app_indicator_set_status", library.m_set_status) &&
                            resolve(handle, "app_indicator_set_menu", library.m_set_menu) &&
                            resolve(handle, "app_indicator_set_label", library.m_set_label) &&
                            resolve(handle, "app_indicator_set_icon_full", library.m_set_icon_full);
            if (!complete) {
                errors += '\n';
                errors += name;
                errors += ": missing symbols";
                continue;
            }
            loaded = &library;
            return;
        }
        // `errors` begins with '\n', so each reason follows the message on a line of its own.
        loaded =
            fail("Failed to load ayatana-appindicator3 or appindicator3 dynamic library" + errors);
    });
    return loaded;
}

void* IndicatorLibrary::create(const std::string& id, const std::string& icon_name) const {
    return m_new(id.c_str(), icon_name.c_str(), kCategoryApplicationStatus);
}

void IndicatorLibrary::set_icon_theme_path(void* indicator, const std::string& path) const {
    m_set_icon_theme_path(indicator, path.c_str());
}

void IndicatorLibrary::set_active(void* indicator, bool active) const {
    // Maps true to the active status and false to the passive one.
    m_set_status(indicator, active ? kStatusActive : kStatusPassive);
}

void IndicatorLibrary::set_menu(void* indicator, void* gtk_menu) const {
    m_set_menu(indicator, gtk_menu);
}

void IndicatorLibrary::set_label(void* indicator, const std::string& label) const {
    m_set_label(indicator, label.c_str(), "");
}

void IndicatorLibrary::set_icon(void* indicator, const std::string& icon_name) const {
    // The empty third argument is the icon's description text.
    m_set_icon_full(indicator, icon_name.c_str(), "");
}

}  // namespace pelorin
