// The command check against the shipped tables and against small policies made for
// one rule each (the shipped denied table and scopes are empty).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_check.h"
#include "access/command_scope.h"
#include "access/permission_naming.h"
#include "config/access/access_tables.h"
#include "url/url.h"

namespace pelorin {
namespace {

using namespace std::chrono_literals;

// The origin pattern the shipped policy is built with, reused below for the remote grants of
// hand-made policies; the rows show it matches any path, query and fragment on this scheme and
// host, including the explicit port 443 and an upper-case host, but not port 8443, http, a
// subdomain or a longer host.
constexpr std::string_view app_pattern = "https://app.pelorin.nl/*";
constexpr std::string_view app_page = "https://app.pelorin.nl/";
constexpr std::string_view local_page = "shell://localhost/";

// Built on first use as a function-local static and shared by every test below, including the lock
// test that takes its lock from another thread.
const AccessPolicy& policy() {
    static const AccessPolicy shipped = [] {
        auto built = build_access_policy(app_pattern);
        EXPECT_TRUE(built.has_value());
        return std::move(*built);
    }();
    return shipped;
}

// A failed parse is recorded as a test failure, and about:blank is returned in its place so the
// calling test keeps running with a valid address.
url::Url parse(std::string_view address) {
    auto parsed = url::Url::parse(address);
    EXPECT_TRUE(parsed.has_value()) << address;
    return parsed ? *parsed : *url::Url::parse("about:blank");
}

// Every check made through this helper reports the web view as "main"; between rows only the
// window label varies.
Result<CommandAccess> check(const AccessPolicy& on, std::string_view key, std::string_view page,
                            std::string_view window = "main", std::string_view webview = "main") {
    url::Url address = parse(page);
    return check_command_access(on, key, address, window, webview);
}

// The exact text a refusal carries; refused rows compare against it, so a change of wording fails
// every one of them.
std::string refusal(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

// One expected decision for expect_outcome; a grant count of 0 marks a key that runs without any
// grant, as the channel fetch does.
struct CheckRow {
    std::string_view key;
    std::string_view page;
    std::string_view window;
    std::optional<std::size_t> grants;  // runs with this many grants; nullopt: refused
};

// SCOPED_TRACE names the key, page and window in any failure; an ASSERT here ends only this
// helper, so the calling loop still checks the remaining rows.
void expect_outcome(const AccessPolicy& on, const CheckRow& row) {
    SCOPED_TRACE(std::string(row.key) + " from " + std::string(row.page) + " in \"" +
                 std::string(row.window) + "\"");
    auto result = check(on, row.key, row.page, row.window);
    if (row.grants) {
        // gtest builds the streamed message only when the assertion fails, so result.error() is
        // read only when the result holds an error.
        ASSERT_TRUE(result.has_value()) << result.error().message;
        // Counts only the grants that matched this call, which are those of the caller's origin
        // kind, as EveryGrantedKeyRunsForTheMainWindowOnly checks.
        EXPECT_EQ(result->grants.size(), *row.grants);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, refusal(row.key));
    }
}

// Every row runs against the shipped policy; counts of 1 or 2 are the grants matching that key for
// the caller's origin. A refusal never tells whether the plug-in exists: unknown keys and
// ungranted known ones give the same text.
TEST(CommandCheck, PagesWindowsAndKeysOfTheShippedTables) {
    const std::array rows = {
        // The web application's pages, whatever the path, query and fragment.
        CheckRow{"plugin:app|name", app_page, "main", 1},
        CheckRow{"plugin:app|name", "https://app.pelorin.nl/inbox/3?filter=new#top", "main", 1},
        CheckRow{"plugin:app|name", "https://app.pelorin.nl:443/", "main", 1},
        CheckRow{"plugin:app|name", "https://APP.Pelorin.nl/", "main", 1},
        // Another host, scheme or port.
        CheckRow{"plugin:app|name", "https://evil.example/", "main", std::nullopt},
        CheckRow{"plugin:app|name", "https://x.app.pelorin.nl/", "main", std::nullopt},
        CheckRow{"plugin:app|name", "https://app.pelorin.nl.evil.example/", "main", std::nullopt},
        CheckRow{"plugin:app|name", "http://app.pelorin.nl/", "main", std::nullopt},
        CheckRow{"plugin:app|name", "https://app.pelorin.nl:8443/", "main", std::nullopt},
        CheckRow{"plugin:app|name", "file:///home/user/app.html", "main", std::nullopt},
        // Local pages.
        CheckRow{"plugin:app|name", local_page, "main", 1},
        CheckRow{"plugin:app|name", "shell://localhost/settings/index.html?x=1", "main", 1},
        CheckRow{"plugin:app|name", "shell://elsewhere/", "main", std::nullopt},
        // Only the window "main", exactly.
        CheckRow{"plugin:app|name", app_page, "other", std::nullopt},
        CheckRow{"plugin:app|name", local_page, "other", std::nullopt},
        CheckRow{"plugin:app|name", app_page, "Main", std::nullopt},
        CheckRow{"plugin:app|name", app_page, "main2", std::nullopt},
        CheckRow{"plugin:app|name", app_page, "", std::nullopt},
        // Keys compare exactly, as sent.
        CheckRow{"plugin:app|Name", app_page, "main", std::nullopt},
        CheckRow{"plugin:app|name|version", app_page, "main", std::nullopt},
        CheckRow{"plugin:app|name ", app_page, "main", std::nullopt},
        CheckRow{"plugin:app", app_page, "main", std::nullopt},
        CheckRow{"plugin:app", local_page, "main", std::nullopt},
        CheckRow{"plugin:", local_page, "main", std::nullopt},
        // The links set: get_current's second pair changes no decision.
        CheckRow{"plugin:deep-link|get_current", app_page, "main", 2},
        CheckRow{"plugin:deep-link|get_current", local_page, "main", 2},
        CheckRow{"plugin:deep-link|get_current", app_page, "other", std::nullopt},
        CheckRow{"plugin:deep-link|get_current", "https://evil.example/", "main", std::nullopt},
        CheckRow{"plugin:deep-link|register", app_page, "main", 1},
        CheckRow{"plugin:deep-link|is_registered", app_page, "main", 1},
        CheckRow{"plugin:deep-link|unregister", app_page, "main", std::nullopt},
        CheckRow{"plugin:deep-link|unregister", local_page, "main", std::nullopt},
        // Commands the manifests define but no grant names.
        CheckRow{"plugin:opener|open_url", app_page, "main", std::nullopt},
        CheckRow{"plugin:opener|open_url", local_page, "main", std::nullopt},
        CheckRow{"plugin:opener|open_path", local_page, "main", std::nullopt},
        CheckRow{"plugin:opener|reveal_item_in_dir", app_page, "main", std::nullopt},
        CheckRow{"plugin:window|start_dragging", app_page, "main", std::nullopt},
        CheckRow{"plugin:window|toggle_maximize", app_page, "main", std::nullopt},
        CheckRow{"plugin:window|maximize", app_page, "main", std::nullopt},
        CheckRow{"plugin:window|hide", app_page, "main", std::nullopt},
        CheckRow{"plugin:window|set_title", app_page, "main", std::nullopt},
        CheckRow{"plugin:window|internal_toggle_maximize", app_page, "main", 1},
        CheckRow{"plugin:window|activity_name", app_page, "main", 1},
        CheckRow{"plugin:window|scene_identifier", local_page, "main", 1},
        CheckRow{"plugin:webview|set_webview_size", app_page, "main", std::nullopt},
        CheckRow{"plugin:webview|create_webview_window", app_page, "main", std::nullopt},
        CheckRow{"plugin:webview|internal_toggle_devtools", app_page, "main", 1},
        CheckRow{"plugin:app|exit", app_page, "main", std::nullopt},
        CheckRow{"plugin:app|default_window_icon", local_page, "main", std::nullopt},
        CheckRow{"plugin:app|register_listener", app_page, "main", 1},
        CheckRow{"plugin:notification|get_pending", app_page, "main", 1},
        CheckRow{"plugin:notification|notify", app_page, "main", 1},
        CheckRow{"plugin:menu|set_as_help_menu_for_nsapp", app_page, "main", 1},
        CheckRow{"plugin:tray|set_icon_with_as_template", local_page, "main", 1},
        CheckRow{"plugin:tray|set_icon_with_as_template", local_page, "tray", std::nullopt},
        // Unknown plug-ins and commands are refused before anything looks for them.
        CheckRow{"plugin:nonexistent|anything", app_page, "main", std::nullopt},
    };
    for (const CheckRow& row : rows) {
        expect_outcome(policy(), row);
    }
}

// Zero grants and no refusal even from a foreign page in another window: this key skips both the
// origin and the label checks, but only as these exact bytes, so a longer command, a trailing bar,
// another case or a missing command is refused.
TEST(CommandCheck, ChannelFetchPassesWithoutAGrantButOnlyUnderItsExactKey) {
    const std::array rows = {
        CheckRow{"plugin:__SHELL_CHANNEL__|fetch", app_page, "main", 0},
        CheckRow{"plugin:__SHELL_CHANNEL__|fetch", local_page, "main", 0},
        CheckRow{"plugin:__SHELL_CHANNEL__|fetch", "https://evil.example/", "other", 0},
        CheckRow{"plugin:__SHELL_CHANNEL__|fetchx", app_page, "main", std::nullopt},
        CheckRow{"plugin:__SHELL_CHANNEL__|fetch|", app_page, "main", std::nullopt},
        CheckRow{"plugin:__SHELL_CHANNEL__|FETCH", app_page, "main", std::nullopt},
        CheckRow{"plugin:__SHELL_CHANNEL__|FETCH", local_page, "main", std::nullopt},
        CheckRow{"plugin:__shell_channel__|fetch", app_page, "main", std::nullopt},
        CheckRow{"plugin:__SHELL_CHANNEL__", app_page, "main", std::nullopt},
        // Not a plug-in key: an application command, checked only for remote pages.
        CheckRow{"PLUGIN:__SHELL_CHANNEL__|fetch", app_page, "main", std::nullopt},
    };
    for (const CheckRow& row : rows) {
        expect_outcome(policy(), row);
    }
}

// An application command nobody granted is refused from the remote page, yet from the local page
// it passes the check with kind application and no grants; the not-found text below is what such a
// call then ends with.
TEST(CommandCheck, ApplicationCommandsAreCheckedOnlyForRemotePages) {
    auto remote = check(policy(), "do_something", app_page);
    ASSERT_FALSE(remote.has_value());
    EXPECT_EQ(remote.error().message, "Command do_something not allowed by ACL");

    auto local = check(policy(), "do_something", local_page);
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->command.kind, CommandKind::application);
    EXPECT_TRUE(local->grants.empty());
    // The program defines no application command, so the dispatcher ends it so.
    EXPECT_EQ(application_command_not_found("do_something").message,
              "Command do_something not found");

    // The window label plays no part in this local call: "other", refused for every plug-in key
    // above, passes.
    auto other_window = check(policy(), "do_something", local_page, "other");
    EXPECT_TRUE(other_window.has_value());
}

// For each key in the shipped allowed table, a remote page is matched only by remote-origin grants
// and the local page only by local ones, and both the settings window and the bare pelorin.nl host
// are refused, so no shipped grant admits either.
TEST(CommandCheck, EveryGrantedKeyRunsForTheMainWindowOnly) {
    for (const auto& [key, grants] : policy().allowed()) {
        SCOPED_TRACE(key);
        auto remote = check(policy(), key, "https://app.pelorin.nl/page");
        ASSERT_TRUE(remote.has_value());
        for (const CommandGrant* grant : remote->grants) {
            EXPECT_FALSE(grant->origin.is_local());
        }
        auto local = check(policy(), key, local_page);
        ASSERT_TRUE(local.has_value());
        for (const CommandGrant* grant : local->grants) {
            EXPECT_TRUE(grant->origin.is_local());
        }
        EXPECT_FALSE(check(policy(), key, app_page, "settings").has_value());
        EXPECT_FALSE(check(policy(), key, "https://pelorin.nl/").has_value());
    }
}

TEST(CommandCheck, EveryCommandWithoutAGrantIsRefusedEverywhere) {
    // Incremented once per ungranted command listing, not once per page tried; the final total
    // pins how many manifest commands carry no grant.
    std::size_t refused = 0;
    for (const auto& [manifest_key, manifest] : policy().manifests()) {
        for (const auto& [id, permission] : manifest.permissions) {
            for (const std::string& command : permission.allowed_commands) {
                // Builds the key from the plug-in name derived from the manifest's key and the
                // listed command, so it can be looked up in allowed().
                std::string key = make_command_key(plugin_name_of_manifest(manifest_key), command);
                // Granted keys are covered by the previous test; only the rest are checked here.
                if (policy().allowed().contains(key)) {
                    continue;
                }
                SCOPED_TRACE(key);
                ++refused;
                // Both a remote page and the local page; a command refused from only one of them
                // fails here.
                for (std::string_view page : {app_page, local_page}) {
                    auto result = check(policy(), key, page);
                    ASSERT_FALSE(result.has_value());
                    EXPECT_EQ(result.error().message, refusal(key));
                }
            }
        }
    }
    // 199 commands in the fourteen manifests, 120 of them granted.
    EXPECT_EQ(refused, 79u);
}

// A permitted result carries the key already split into kind, plug-in and command, the parts used
// for dispatch.
TEST(CommandCheck, SplitsTheKeyForDispatch) {
    auto access = check(policy(), "plugin:deep-link|get_current", app_page);
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(access->command.kind, CommandKind::plugin);
    EXPECT_EQ(access->command.plugin, "deep-link");
    EXPECT_EQ(access->command.command, "get_current");
}

// Only the exact lower-case prefix plugin: makes a plug-in key; the plug-in name runs to the first
// bar and the command to the next bar or the end, so plugin:app|name|ignored|too gives app and
// name, and a missing bar gives an empty command. Any other text, the empty key included, is an
// application command with both parts empty.
TEST(CommandKey, SplitsIntoPluginAndCommandName) {
    struct Row {
        std::string_view key;
        CommandKind kind;
        std::string_view plugin;
        std::string_view command;
    };
    const std::array rows = {
        Row{"plugin:app|name", CommandKind::plugin, "app", "name"},
        Row{"plugin:app", CommandKind::plugin, "app", ""},
        Row{"plugin:app|", CommandKind::plugin, "app", ""},
        Row{"plugin:app|name|ignored|too", CommandKind::plugin, "app", "name"},
        Row{"plugin:|name", CommandKind::plugin, "", "name"},
        Row{"plugin:", CommandKind::plugin, "", ""},
        Row{"plugin:__SHELL_CHANNEL__|fetch", CommandKind::plugin, "__SHELL_CHANNEL__", "fetch"},
        Row{"plugin", CommandKind::application, "", ""},
        Row{"Plugin:app|name", CommandKind::application, "", ""},
        Row{"do_something", CommandKind::application, "", ""},
        Row{"", CommandKind::application, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key));
        CommandKeyParts parts = parse_command_key(row.key);
        EXPECT_EQ(parts.kind, row.kind);
        EXPECT_EQ(parts.plugin, row.plugin);
        EXPECT_EQ(parts.command, row.command);
    }
}

// plugin_not_found alone begins in lower case, and application_command_not_found yields the same
// text as command_not_found for the same name.
TEST(CommandKey, RefusalAndDispatchFailureTexts) {
    struct Row {
        Error error;
        std::string_view text;
    };
    const std::array rows = {
        Row{not_allowed_by_acl("plugin:opener|open_url"),
            "Command plugin:opener|open_url not allowed by ACL"},
        Row{plugin_not_found("single-instance"), "plugin single-instance not found"},
        Row{command_not_found("register_listener"), "Command register_listener not found"},
        Row{application_command_not_found("my_command"), "Command my_command not found"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.message, row.text);
    }
}

// A page is local when its scheme is shell, compared without case, and its host is exactly
// localhost, whatever the port, path, query or fragment; another host, an upper-case host, an
// empty host or no authority makes it remote, as do other schemes on localhost.
TEST(LocalPage, ClassifiesByTheReferenceAddress) {
    struct Row {
        std::string_view address;
        bool local;
    };
    const std::array rows = {
        Row{"shell://localhost/", true},       Row{"shell://localhost/index.html?a=b#c", true},
        Row{"shell://localhost:8080/", true},  Row{"SHELL://localhost/", true},
        Row{"shell://LOCALHOST/", false},  // an opaque host keeps its case
        Row{"shell://otherhost/", false},      Row{"shell://127.0.0.1/", false},
        Row{"shell:///index.html", false},     Row{"shell:localhost", false},
        Row{"https://localhost/", false},      Row{"http://localhost/", false},
        Row{"https://app.pelorin.nl/", false}, Row{"about:blank", false},
        Row{"data:text/html,hi", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.address));
        url::Url address = parse(row.address);
        // The result is a CallerPage, which for a remote page also exposes the address it was
        // built from.
        CallerPage page = is_local_page(address);
        EXPECT_EQ(page.is_local(), row.local);
        // address() points at the very Url passed in, not a copy, so the CallerPage must not
        // outlive that Url.
        if (!row.local) {
            EXPECT_EQ(page.address(), &address);
        }
    }
}

// A registry callback adds schemes to those treated as local: it is given the page's scheme and a
// true answer makes the page local, while without the callback the same assets address is remote.
TEST(LocalPage, RegisteredPageSchemesAreLocal) {
    url::Url address = parse("assets://bundle/index.html");
    std::vector<std::string> asked;
    auto registry = [&asked](std::string_view scheme) {
        asked.emplace_back(scheme);
        return scheme == "assets";
    };
    EXPECT_TRUE(is_local_page(address, registry).is_local());
    // The callback received only the scheme, once, for the assets page.
    EXPECT_EQ(asked, std::vector<std::string>{"assets"});
    EXPECT_FALSE(is_local_page(parse("https://app.pelorin.nl/"), registry).is_local());
    EXPECT_FALSE(is_local_page(address).is_local());
}

// ---- Rules that the shipped tables do not exercise, on policies made for them ----

CommandGrant make_grant(std::optional<std::string_view> pattern,
                        std::vector<std::string_view> windows = {"main"},
                        std::vector<std::string_view> webviews = {},
                        std::optional<std::uint64_t> scope_id = std::nullopt) {
    // Brace order is scope id, window patterns, web-view patterns, origin; the grant starts
    // local-origin and becomes remote only when a pattern is given. Every pattern passed must
    // compile, since their parse results are dereferenced directly.
    CommandGrant grant{scope_id, {}, {}, CallerOrigin::local()};
    for (std::string_view window : windows) {
        grant.window_patterns.push_back(*compile_label_pattern(window));
    }
    for (std::string_view webview : webviews) {
        grant.webview_patterns.push_back(*compile_label_pattern(webview));
    }
    if (pattern) {
        grant.origin = CallerOrigin::remote(*parse_origin_pattern(*pattern));
    }
    return grant;
}

// Four keys are each allowed twice in the main window, once for local pages and once for the app
// origin; each denial then targets one case: a local denial for another window, a remote denial
// with no window patterns, a denial for a different host, and a key found only in the denied
// table.
AccessPolicy policy_with_denials() {
    AccessPolicy::Tables tables;
    for (std::string_view key : {"plugin:demo|local_denied", "plugin:demo|remote_denied",
                                 "plugin:demo|other_origin_denied", "plugin:demo|open"}) {
        std::vector<CommandGrant> both;
        both.push_back(make_grant(std::nullopt));
        both.push_back(make_grant(app_pattern));
        tables.allowed.emplace(key, std::move(both));
    }
    // A denial holds whatever its label patterns say.
    tables.denied["plugin:demo|local_denied"].push_back(make_grant(std::nullopt, {"elsewhere"}));
    tables.denied["plugin:demo|remote_denied"].push_back(make_grant(app_pattern, {}));
    tables.denied["plugin:demo|other_origin_denied"].push_back(
        make_grant("https://other.example/*"));
    tables.denied["plugin:demo|denied_only"].push_back(make_grant(std::nullopt));
    return AccessPolicy(std::move(tables));
}

// A denial whose origin matches the caller refuses the call though the same key is allowed, while
// a denial for another host changes nothing; a permitted call still counts one grant, the one of
// its own origin, and denied_only, never allowed, is refused.
TEST(CommandCheck, DeniedTableWinsWhenItsOriginMatches) {
    AccessPolicy denials = policy_with_denials();
    const std::array rows = {
        CheckRow{"plugin:demo|local_denied", local_page, "main", std::nullopt},
        CheckRow{"plugin:demo|local_denied", app_page, "main", 1},
        CheckRow{"plugin:demo|remote_denied", app_page, "main", std::nullopt},
        CheckRow{"plugin:demo|remote_denied", local_page, "main", 1},
        CheckRow{"plugin:demo|other_origin_denied", app_page, "main", 1},
        CheckRow{"plugin:demo|other_origin_denied", local_page, "main", 1},
        CheckRow{"plugin:demo|denied_only", local_page, "main", std::nullopt},
        CheckRow{"plugin:demo|open", app_page, "main", 1},
    };
    for (const CheckRow& row : rows) {
        expect_outcome(denials, row);
    }
}

// A grant admits a call when its window pattern fits the window label or its web-view pattern fits
// the web-view label; panel-* takes panel-1 but not bare panel, and the main window passes
// whatever the web view is called.
TEST(CommandCheck, WebViewPatternsAreTriedBesideWindowPatterns) {
    AccessPolicy::Tables tables;
    tables.allowed["plugin:demo|by_view"].push_back(
        make_grant(std::nullopt, {"main"}, {"panel-*"}));
    AccessPolicy by_view(std::move(tables));
    url::Url page = parse(local_page);
    struct Row {
        std::string_view window;
        std::string_view webview;
        bool runs;
    };
    const std::array rows = {
        Row{"other", "panel-1", true},
        Row{"main", "anything", true},
        Row{"other", "panel", false},
        Row{"other", "main", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.window) + "/" + std::string(row.webview));
        // check_command_access is called directly because check() always sends the web-view label
        // "main".
        EXPECT_EQ(
            check_command_access(by_view, "plugin:demo|by_view", page, row.window, row.webview)
                .has_value(),
            row.runs);
    }
}

// With the manifest flag set, application commands are looked up in the allowed table like plug-in
// keys: a local page needs a grant, an unlisted command is refused, and granted_command is still
// refused remotely because its only grant is local-origin.
TEST(CommandCheck, ApplicationCommandManifestSubjectsLocalPagesToTheCheck) {
    AccessPolicy::Tables tables;
    tables.application_command_manifest = true;
    tables.allowed["granted_command"].push_back(make_grant(std::nullopt));
    AccessPolicy strict(std::move(tables));
    expect_outcome(strict, CheckRow{"granted_command", local_page, "main", 1});
    expect_outcome(strict, CheckRow{"other_command", local_page, "main", std::nullopt});
    expect_outcome(strict, CheckRow{"granted_command", app_page, "main", std::nullopt});
}

// The window's label is read inside the policy's lock, once per check, and the lock is
// free again when the check returns (the plug-in registry is reached only then).
TEST(CommandCheck, ReadsTheWindowLabelUnderThePolicyLock) {
    // For each key, read_label serves as the check's label reader; while it runs it starts a
    // thread that tries to take the policy lock and expects that attempt still blocked after 50
    // ms, which fails if the label is read outside the lock.
    url::Url page = parse(app_page);
    for (std::string_view key : {"plugin:app|name", "plugin:unknown|x"}) {
        SCOPED_TRACE(std::string(key));
        int reads = 0;
        std::future<void> contender;
        auto read_label = [&] {
            ++reads;
            // The future is kept outside the lambda: a discarded std::async future would block in
            // its destructor until the thread got the lock, which the running check still holds.
            // The held guard is released as soon as the lock is taken.
            contender = std::async(std::launch::async, [&] { auto held = policy().lock(); });
            EXPECT_EQ(contender.wait_for(50ms), std::future_status::timeout);
            return std::string("main");
        };
        // The caller is given the page, the label reader in place of a fixed window label, and the
        // web-view label.
        auto result = check_command_access(policy(), key, CommandCaller{page, read_label, "main"});
        // The unknown plug-in key is refused yet still reads the label once under the lock, so the
        // refusal path is covered too.
        EXPECT_EQ(result.has_value(), key == "plugin:app|name");
        EXPECT_EQ(reads, 1);
        // Up to 5 s for the contending thread to get the lock, which it can do only once the check
        // has let go of it.
        EXPECT_EQ(contender.wait_for(5s), std::future_status::ready);
    }
}

// ---- Scopes ----

AccessPolicy policy_with_scopes() {
    // Two command scopes keyed by id and two global scopes keyed by name, demo for the plug-in and
    // __app-acl__ for application commands. The scoped key gets three main-window local grants in
    // the order scope 2, no scope, scope 1; that order decides the order of the allow list below.
    AccessPolicy::Tables tables;
    tables.command_scopes[1] = ResolvedScope{{"a1"}, {"d1"}};
    tables.command_scopes[2] = ResolvedScope{{"a2", "a3"}, {}};
    tables.global_scopes["demo"] = ResolvedScope{{"g"}, {"gd"}};
    tables.global_scopes["__app-acl__"] = ResolvedScope{{"app"}, {}};
    auto& scoped = tables.allowed["plugin:demo|scoped"];
    scoped.push_back(make_grant(std::nullopt, {"main"}, {}, 2));
    scoped.push_back(make_grant(std::nullopt, {"main"}, {}, std::nullopt));
    scoped.push_back(make_grant(std::nullopt, {"main"}, {}, 1));
    tables.allowed["plugin:plain|call"].push_back(make_grant(std::nullopt));
    return AccessPolicy(std::move(tables));
}

// A scope reader that turns each JSON value into a string and counts its calls, so tests can tell
// reads from cache hits; the reject value makes that one read fail. Values must be JSON strings,
// as get<std::string> requires.
struct CountingReader {
    int calls = 0;
    std::string reject;  // a value that fails to read

    Result<std::string> operator()(const nlohmann::json& value) {
        ++calls;
        std::string text = value.get<std::string>();
        if (text == reject) {
            return fail("unreadable scope value " + text);
        }
        return text;
    }
};

// allow follows grant order, a2 and a3 from scope 2 then a1 from scope 1, the scope-less grant
// adding nothing; the six reads are a2, a3, a1, d1, g and gd.
TEST(CommandScope, CombinesTheMatchingGrantsScopesAndTheGlobalScope) {
    AccessPolicy scopes = policy_with_scopes();
    auto access = check(scopes, "plugin:demo|scoped", local_page);
    ASSERT_TRUE(access.has_value());
    ASSERT_EQ(access->grants.size(), 3u);

    CountingReader reader;
    auto resolved =
        resolve_command_scope<std::string>(scopes, access->grants, access->command, reader);
    ASSERT_TRUE(resolved.has_value());
    using Texts = std::vector<std::string>;
    EXPECT_EQ(resolved->command.allow, (Texts{"a2", "a3", "a1"}));
    EXPECT_EQ(resolved->command.deny, (Texts{"d1"}));
    EXPECT_EQ(resolved->global.allow, (Texts{"g"}));
    EXPECT_EQ(resolved->global.deny, (Texts{"gd"}));
    EXPECT_EQ(reader.calls, 6);

    // Served from the caches afterwards.
    auto again =
        resolve_command_scope<std::string>(scopes, access->grants, access->command, reader);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->command.allow, resolved->command.allow);
    EXPECT_EQ(reader.calls, 6);
}

// An application command with no grants reads only the __app-acl__ global scope and gets no
// command scope values.
TEST(CommandScope, ApplicationCommandsReadTheApplicationGlobalScope) {
    AccessPolicy scopes = policy_with_scopes();
    CountingReader reader;
    CommandKeyParts app_command = parse_command_key("do_something");
    auto resolved = resolve_command_scope<std::string>(scopes, {}, app_command, reader);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->global.allow, std::vector<std::string>{"app"});
    EXPECT_TRUE(resolved->command.allow.empty());

    // plain's single grant has no scope id and plain has no global scope entry, so all four lists
    // stay empty.
    auto plain = check(scopes, "plugin:plain|call", local_page);
    ASSERT_TRUE(plain.has_value());
    auto empty = resolve_command_scope<std::string>(scopes, plain->grants, plain->command, reader);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->command.allow.empty() && empty->command.deny.empty());
    EXPECT_TRUE(empty->global.allow.empty() && empty->global.deny.empty());
}

// A reader failure ends the whole call with the reader's own message, unchanged.
TEST(CommandScope, AValueThatDoesNotReadFailsTheCallAndIsNotCached) {
    AccessPolicy scopes = policy_with_scopes();
    auto access = check(scopes, "plugin:demo|scoped", local_page);
    ASSERT_TRUE(access.has_value());
    // Rejects a1, the only allow value of scope 1, which is read after scope 2.
    CountingReader failing{0, "a1"};
    auto resolved =
        resolve_command_scope<std::string>(scopes, access->grants, access->command, failing);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().message, "unreadable scope value a1");

    CountingReader reader;
    auto retried =
        resolve_command_scope<std::string>(scopes, access->grants, access->command, reader);
    ASSERT_TRUE(retried.has_value());
    EXPECT_EQ(retried->command.allow, (std::vector<std::string>{"a2", "a3", "a1"}));
    // Scope 2 was read and kept before scope 1 failed; scope 1 and the global are new.
    EXPECT_EQ(reader.calls, 4);
}

// Zero reads show that the shipped grant carries no scope id and that the shipped policy has no
// global scope for the app plug-in, so resolution returns empty lists.
TEST(CommandScope, ShippedGrantsCarryNoScope) {
    auto access = check(policy(), "plugin:app|name", app_page);
    ASSERT_TRUE(access.has_value());
    CountingReader reader;
    auto resolved =
        resolve_command_scope<std::string>(policy(), access->grants, access->command, reader);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_TRUE(resolved->command.allow.empty());
    EXPECT_TRUE(resolved->global.allow.empty());
    EXPECT_EQ(reader.calls, 0);
}

}  // namespace
}  // namespace pelorin
