/*
 * Decides whether an address loads in the main window or goes to the system browser. The
 * application address is parsed once, on first use, and compared by origin. handle_navigation
 * applies the decision and hands outside addresses to the browser through the shared outside
 * launch gate.
 */
#include "shell/navigation_policy.h"

#include "base/check.h"
#include "desktop/launcher.h"
#include "shell/launch_gate.h"

namespace pelorin {

namespace {

constexpr std::string_view kSignInPath = "/desktop-login";

bool is_scheme_made_by_the_page(std::string_view scheme) {
    return scheme == "about" || scheme == "blob" || scheme == "data";
}

}  // namespace

url::Url parse_app_address(std::string_view text) {
    auto parsed = url::Url::parse(text);
    PELORIN_CHECK(parsed.has_value(), "APP is a URL");
    return std::move(*parsed);
}

const url::Url& app_address() {
    // A function-local static, so the parse runs once, on the first call, even when several
    // threads make it.
    static const url::Url app = parse_app_address(PELORIN_APP_URL);
    return app;
}

bool is_internal_url(const url::Url& address, const url::Url& app) {
    if (address.origin().same_origin(app.origin())) {
        // Same origin loads unless the path begins with the sign-in prefix. The test is a prefix
        // match, so "/desktop-login2" leaves for the browser too.
        return !address.pathname().starts_with(kSignInPath);
    }
    // Another origin loads only for the schemes whose documents the page itself makes.
    return is_scheme_made_by_the_page(address.scheme());
}

bool is_internal_url(const url::Url& address) { return is_internal_url(address, app_address()); }

NavigationDecision decide_navigation(const url::Url& address, const url::Url& app) {
    return is_internal_url(address, app) ? NavigationDecision::load
                                         : NavigationDecision::open_externally;
}

bool handle_navigation(const url::Url& address, bool user_gesture) {
    if (decide_navigation(address, app_address()) == NavigationDecision::load) {
        return true;
    }
    // Nothing to tell anyone: the navigation is cancelled whether or not the browser came.
    if (admit_outside_launch(user_gesture, address.href())) {
        desktop::open_url_in_browser(address.href());
    }
    return false;
}

}  // namespace pelorin
