// The registration of the program's own link scheme with the desktop, the first step of
// the setup routine. A first instance starts it as soon as its launch knows it is the
// first: the desktop's tools ("update-desktop-database", "xdg-mime") then run on a
// thread of their own while the web engine loads, and the setup routine takes their
// outcome where it would otherwise run them. Nothing else changes: the same entry, the
// same tools in the same order, the same errors, and a failure still stops the program
// before any window exists.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/environment.h"

namespace pelorin {

// The scheme that the program registers with the desktop at every start.
inline constexpr std::string_view kOwnLinkScheme = "pelorin";

// Writes or updates the link-handler entry of the running program for kOwnLinkScheme
// and makes it the desktop's default: APPIMAGE is read from `environment`, the entry's
// name is `product_name` when there is one. Blocks on the desktop's tools.
[[nodiscard]] Status register_own_link_scheme(const desktop::Environment& environment,
                                              const std::optional<std::string>& product_name);

class OwnLinkRegistration {
public:
    // Starts register_own_link_scheme on a thread of its own; nullptr when no thread
    // can be made (the caller then registers the scheme itself, as setup would).
    static std::shared_ptr<OwnLinkRegistration> start(desktop::Environment environment,
                                                      std::optional<std::string> product_name);

    // Waits until the registration has ended and gives its outcome; every call gives the
    // same. A failure that escaped the registration is thrown here, on the caller's
    // thread, as it would have been had the caller run it.
    [[nodiscard]] Status outcome() const;

    // Waits until the registration has ended: a process that ends early must not cut
    // the entry file or the tools' work in half.
    void wait() const;

    ~OwnLinkRegistration();

private:
    explicit OwnLinkRegistration(std::shared_future<Status> outcome);
    std::shared_future<Status> m_outcome;
};

}  // namespace pelorin
