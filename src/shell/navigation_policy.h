// Which addresses the main window may show. Everything else belongs to the system
// browser. Pure decisions apart from handle_navigation, which starts the browser; no
// GTK. Safe from any thread.
#pragma once

#include <string_view>

#include "url/url.h"

namespace pelorin {

// The compiled-in web-application address (PELORIN_APP_URL), parsed. It is a constant
// of the build, so a text that does not parse is a broken build: the program stops
// with "APP is a URL".
const url::Url& app_address();
url::Url parse_app_address(std::string_view text);

// True when `address` may load in the main window of the web application at `app`:
// the application's own origin except every path that begins with "/desktop-login"
// (that sign-in must happen in the user's browser), and the schemes "about", "blob"
// and "data", whose documents are made by the page itself.
bool is_internal_url(const url::Url& address, const url::Url& app);
bool is_internal_url(const url::Url& address);

enum class NavigationDecision {
    load,             // the window navigates
    open_externally,  // the window stays; the serialised address goes to the browser
};
NavigationDecision decide_navigation(const url::Url& address, const url::Url& app);

// The main window's navigation handler: true lets an internal address load; any other
// address is handed to the system browser as `address.href()` (the result of that is
// dropped; without `user_gesture` the outside launch gate may drop the hand-over with
// a line on standard error) and the navigation is cancelled with false. Main thread.
bool handle_navigation(const url::Url& address, bool user_gesture);

}  // namespace pelorin
