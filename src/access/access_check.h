// The command check: before a page command runs, the page bridge asks whether the
// policy grants it to the calling page in the calling window.
// Thread-safe; the callbacks run on the calling thread while the call lasts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "access/access_policy.h"
#include "access/command_key.h"
#include "base/function_ref.h"
#include "base/result.h"
#include "url/url.h"

namespace pelorin {

// The reference address of the shell's own local pages (scheme "shell", host
// "localhost"). The program has neither a development nor a front-end address, so this
// is also the base address that local pages are resolved against.
inline constexpr std::string_view local_page_address = "shell://localhost/";

// The page that sends a command: one of the shell's local pages, or a remote page with
// its address. A remote page refers to the address it was made from.
class CallerPage {
public:
    static CallerPage local() { return CallerPage(nullptr); }
    static CallerPage remote(const url::Url& address) { return CallerPage(&address); }

    bool is_local() const { return m_address == nullptr; }
    const url::Url* address() const { return m_address; }

private:
    explicit CallerPage(const url::Url* address) : m_address(address) {}
    const url::Url* m_address;
};

// Answers whether a scheme is one of the custom URI schemes registered with the
// application for pages; it takes that registry's own lock.
using PageSchemeLookup = FunctionRef<bool(std::string_view scheme)>;
inline constexpr auto no_registered_page_schemes = [](std::string_view) { return false; };

// Reads the label of the window that holds the calling web view, under that window's
// own lock. It runs while the policy's lock is held.
using WindowLabelReader = FunctionRef<std::string()>;

// The page is local when (first success decides):
// 1. its scheme and domain equal those of the reference address (a domain is the host
//    when the host is a name; two addresses without a name host count as equal);
// 2. it can be expressed relative to the base address: same scheme, host and port, and
//    the base has a hierarchical path;
// 3. its scheme is a registered page scheme.
// Otherwise it is remote; pages of the web application ("https") always are.
CallerPage is_local_page(const url::Url& page,
                         PageSchemeLookup is_registered_page_scheme = no_registered_page_schemes);

// Local matches local; a remote grant matches a remote page whose address its pattern
// accepts; local and remote never match.
bool match_caller_origin(const CallerOrigin& grant, const CallerPage& page);

// Grants of one call, in stored order; they point into the policy, which outlives them.
using MatchingGrants = std::vector<const CommandGrant*>;

// Under the policy's lock: a denied-table entry of the key whose origin matches the page
// refuses outright (its label patterns are not consulted); otherwise the allowed
// table's grants of the exact key whose origin matches and whose web-view patterns
// match the web-view label or whose window patterns match the window label. Empty when
// nothing is granted.
MatchingGrants resolve_access(const AccessPolicy& policy, std::string_view command_key,
                              const CallerPage& page, WindowLabelReader read_window_label,
                              std::string_view webview_label);

// Who sends a command: the calling page's address and what identifies its web view.
struct CommandCaller {
    const url::Url& page;
    WindowLabelReader read_window_label;
    std::string_view webview_label;
    PageSchemeLookup is_registered_page_scheme = no_registered_page_schemes;
};

// A command that may run: its key split for dispatch (views into the key passed to the
// check) and the grants that stay with the call for resolve_command_scope.
struct CommandAccess {
    CommandKeyParts command;
    MatchingGrants grants;
};

// Classifies the page, resolves the grants, then: plug-in commands, and application
// commands from remote pages, need a grant, except the channel fetch, which always
// passes. A refusal is "Command KEY not allowed by ACL" and runs nothing.
[[nodiscard]] Result<CommandAccess> check_command_access(const AccessPolicy& policy,
                                                         std::string_view command_key,
                                                         const CommandCaller& caller);

// The same, for a caller whose window label is already known.
[[nodiscard]] Result<CommandAccess> check_command_access(const AccessPolicy& policy,
                                                         std::string_view command_key,
                                                         const url::Url& page,
                                                         std::string_view window_label,
                                                         std::string_view webview_label);

// The granted command keys of one command set ("plugin:" + name + "|..."), in table
// order.
std::vector<std::string_view> granted_command_keys(const AccessPolicy& policy,
                                                   std::string_view plugin_name);

}  // namespace pelorin
