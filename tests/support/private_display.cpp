#include "private_display.h"

#include <glib.h>

#include "base/check.h"

namespace pelorin::test_support {

// -displayfd makes the server pick a free display and print its number once it is
// ready for clients, so no guessed number and no wait for a socket.
PrivateDisplay::PrivateDisplay()
    : m_server({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}) {
    const std::string number = m_server.next_line(15s).value_or("");
    PELORIN_CHECK(!number.empty(), "display number of Xvfb");
    m_name = ":" + number;
    if (const char* previous = g_getenv("DISPLAY")) {
        m_previous_display = previous;
    }
    g_setenv("DISPLAY", m_name.c_str(), TRUE);
}

PrivateDisplay::~PrivateDisplay() {
    if (m_previous_display) {
        g_setenv("DISPLAY", m_previous_display->c_str(), TRUE);
    } else {
        g_unsetenv("DISPLAY");
    }
}

}  // namespace pelorin::test_support
