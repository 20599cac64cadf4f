// A home folder of the test's own: HOME and the XDG base folders of this process point
// into a fresh temporary folder while the object lives, so that what GLib, the web
// engine's processes and the graphics libraries keep (a web context's default data and
// cache folders, shader and font caches) never lands in the user's real home. GLib keeps
// the folders it has once read: make it before anything has asked for them (before GTK
// starts). The folder goes with the object; the variables are not restored.
#pragma once

#include <string>

#include "temp_folder.h"

namespace pelorin::test_support {

class PrivateHome {
public:
    PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::string& path() const { return m_folder.path(); }

private:
    TempFolder m_folder{"pelorin-home"};
};

}  // namespace pelorin::test_support
