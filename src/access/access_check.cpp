/*
 * Decides whether a page command may run. The caller's address is first classified as local or
 * remote. Then, under the policy's lock, the denied table is consulted before the allowed table's
 * grants are filtered by label patterns and origin. check_command_access adds the rule for which
 * command kinds need a grant, while resolve_access returns the filtered grants alone. The window
 * label is read only after the policy lock is taken, so its reader always runs with that lock
 * held.
 */
#include "access/access_check.h"

#include <algorithm>
#include <optional>

#include "base/check.h"

namespace pelorin {
namespace {

// Parsed once, on first use; a failed parse stops the program at the check, so every caller gets a
// valid reference.
const url::Url& local_reference() {
    static const url::Url reference = [] {
        auto parsed = url::Url::parse(local_page_address);
        PELORIN_CHECK(parsed.has_value(), "the local page address does not parse");
        return *parsed;
    }();
    return reference;
}

// The host when it is a name: a domain, or the opaque host of a non-special URL.
std::optional<std::string_view> domain_of(const url::Url& address) {
    // IP hosts and a missing host give nullopt, so two addresses without a name host compare equal
    // in same_scheme_and_domain.
    switch (address.host_kind()) {
        case url::HostKind::domain:
        case url::HostKind::opaque: return address.hostname();
        default: return std::nullopt;
    }
}

bool same_scheme_and_domain(const url::Url& page, const url::Url& reference) {
    return page.scheme() == reference.scheme() && domain_of(page) == domain_of(reference);
}

// The host kind is compared as well as the host name, so a domain and an opaque host spelled alike
// do not count as the same host.
bool expressible_relative_to(const url::Url& page, const url::Url& base) {
    return !base.has_opaque_path() && page.scheme() == base.scheme() &&
           page.host_kind() == base.host_kind() && page.hostname() == base.hostname() &&
           page.port() == base.port();
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns,
                               [label](const LabelPattern& p) { return p.matches(label); });
}

// The grants and the manifest flag are read in one hold of the lock, so both describe the same
// state of the policy.
struct Resolution {
    MatchingGrants grants;
    bool application_command_manifest = false;
};

Resolution resolve_under_lock(const AccessPolicy& policy, std::string_view command_key,
                              const CallerPage& page, WindowLabelReader read_window_label,
                              std::string_view webview_label) {
    // The label is read after this lock is taken, so window locks are always taken inside the
    // policy lock.
    auto held = policy.lock();
    const std::string window_label = read_window_label();
    Resolution resolution;
    resolution.application_command_manifest = policy.application_command_manifest();

    // A matching deny returns empty grants before the allowed table is read, so a deny outranks
    // any grant of the same key.
    if (auto denied = policy.denied().find(command_key); denied != policy.denied().end()) {
        for (const CommandGrant& grant : denied->second) {
            if (match_caller_origin(grant.origin, page)) {
                return resolution;
            }
        }
    }
    auto allowed = policy.allowed().find(command_key);
    if (allowed == policy.allowed().end()) {
        return resolution;
    }
    // Every matching grant is kept, in stored order, not only the first.
    for (const CommandGrant& grant : allowed->second) {
        // Labels first: they are cheap, and a pattern match of the address is not.
        bool labels_match = any_matches(grant.webview_patterns, webview_label) ||
                            any_matches(grant.window_patterns, window_label);
        if (labels_match && match_caller_origin(grant.origin, page)) {
            resolution.grants.push_back(&grant);
        }
    }
    return resolution;
}

}  // namespace

CallerPage is_local_page(const url::Url& page, PageSchemeLookup is_registered_page_scheme) {
    const url::Url& reference = local_reference();
    if (same_scheme_and_domain(page, reference) || expressible_relative_to(page, reference) ||
        is_registered_page_scheme(page.scheme())) {
        return CallerPage::local();
    }
    return CallerPage::remote(page);
}

bool match_caller_origin(const CallerOrigin& grant, const CallerPage& page) {
    if (grant.is_local() || page.is_local()) {
        return grant.is_local() && page.is_local();
    }
    return test_origin_pattern(*grant.pattern(), *page.address());
}

MatchingGrants resolve_access(const AccessPolicy& policy, std::string_view command_key,
                              const CallerPage& page, WindowLabelReader read_window_label,
                              std::string_view webview_label) {
    return resolve_under_lock(policy, command_key, page, read_window_label, webview_label).grants;
}

// The page is classified before resolve_under_lock, so the scheme registry's lock is never taken
// inside the policy lock.
Result<CommandAccess> check_command_access(const AccessPolicy& policy, std::string_view command_key,
                                           const CommandCaller& caller) {
    const CallerPage page = is_local_page(caller.page, caller.is_registered_page_scheme);
    Resolution resolution = resolve_under_lock(policy, command_key, page, caller.read_window_label,
                                               caller.webview_label);
    const CommandKeyParts parts = parse_command_key(command_key);
    // An application command from a local page passes with empty grants unless the manifest flag
    // is set. A plug-in command always needs a grant.
    const bool check_applies = parts.kind == CommandKind::plugin ||
                               resolution.application_command_manifest || !page.is_local();
    if (check_applies && command_key != channel_fetch_command_key && resolution.grants.empty()) {
        return std::unexpected(not_allowed_by_acl(command_key));
    }
    // parts holds views into command_key, so it is valid only while the caller's key lives.
    return CommandAccess{parts, std::move(resolution.grants)};
}

Result<CommandAccess> check_command_access(const AccessPolicy& policy, std::string_view command_key,
                                           const url::Url& page, std::string_view window_label,
                                           std::string_view webview_label) {
    auto read_window_label = [window_label] { return std::string(window_label); };
    return check_command_access(policy, command_key,
                                CommandCaller{page, read_window_label, webview_label});
}

std::vector<std::string_view> granted_command_keys(const AccessPolicy& policy,
                                                   std::string_view plugin_name) {
    // The allowed table is ordered, so every key with this prefix lies in one run starting at
    // lower_bound. The loop stops at the first key outside that run.
    const std::string prefix = make_command_key(plugin_name, "");
    std::vector<std::string_view> keys;
    auto held = policy.lock();
    for (auto it = policy.allowed().lower_bound(prefix);
         it != policy.allowed().end() && std::string_view(it->first).starts_with(prefix); ++it) {
        keys.push_back(it->first);
    }
    return keys;
}

}  // namespace pelorin
