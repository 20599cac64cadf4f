// A private X server (Xvfb) on a free display; the process's display while it lives.
#pragma once

#include <optional>
#include <string>

#include "child_process.h"

namespace pelorin::test_support {

class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N".
    const std::string& name() const { return m_name; }

private:
    ChildProcess m_server;
    std::string m_name;
    std::optional<std::string> m_previous_display;
};

}  // namespace pelorin::test_support
