/*
 * Reads the deep-link settings into a list of accepted schemes and applies them to command lines.
 * A launch whose one argument parses as a URL of such a scheme becomes the current link and is
 * announced as a new-url event. LinkState keeps that link behind its mutex and is fed by the first
 * instance's converted command line and by forwarded launches. The relay turns a new-url payload
 * back into one link event per URL, then brings the window forward. An exception during an
 * announcement marks the state broken, so every later access stops the program.
 */
#include "links/deep_links.h"

#include <algorithm>

#include "base/check.h"
#include "base/report.h"
#include "desktop/environment.h"
#include "url/url.h"

namespace pelorin::links {

namespace {

using nlohmann::json;

// Every settings error carries the same prefix. The std::unexpected return lets both Status and
// Result functions return it directly.
std::unexpected<Error> settings_error(std::string_view reason) {
    return failf("invalid deep-link settings: {}", reason);
}

// Appends in configuration order and stops at the first bad element. Example: {"schemes": ["pel",
// 3]} appends "pel", then fails on 3; the caller then throws the partial settings away.
Status append_schemes(const json& protocol, std::vector<std::string>& schemes) {
    if (!protocol.is_object()) {
        return settings_error("a desktop protocol is not an object");
    }
    if (!protocol.contains("schemes") || !protocol.at("schemes").is_array()) {
        return settings_error("a desktop protocol has no \"schemes\" array");
    }
    for (const auto& scheme : protocol.at("schemes")) {
        if (!scheme.is_string()) {
            return settings_error("a scheme is not a text");
        }
        schemes.push_back(scheme.get<std::string>());
    }
    return {};
}

}  // namespace

Result<std::optional<DesktopLinkSettings>> read_desktop_link_settings(const json* entry) {
    // No entry means deep links are off: success holding nullopt, which makes
    // handle_link_arguments ignore every command line.
    if (entry == nullptr) {
        return std::optional<DesktopLinkSettings>();
    }
    if (!entry->is_object()) {
        return settings_error("the entry is not an object");
    }
    DesktopLinkSettings settings;
    // A missing "desktop" member is no error: the settings exist with an empty scheme list, so no
    // link is ever accepted.
    if (entry->contains("desktop")) {
        const json& desktop = entry->at("desktop");
        // An array is walked protocol by protocol, concatenating their schemes. Any other value
        // must itself be one protocol, and append_schemes rejects anything that is not an object.
        if (desktop.is_array()) {
            for (const auto& protocol : desktop) {
                if (auto added = append_schemes(protocol, settings.schemes); !added) {
                    return std::unexpected(added.error());
                }
            }
        } else if (auto added = append_schemes(desktop, settings.schemes); !added) {
            return std::unexpected(added.error());
        }
    }
    return std::optional<DesktopLinkSettings>(std::move(settings));
}

LinkState::LinkState(std::optional<DesktopLinkSettings> settings, EventEmitter emitter)
    : m_settings(std::move(settings)), m_emitter(std::move(emitter)) {}

std::optional<std::vector<std::string>> LinkState::current() const {
    std::lock_guard lock(m_mutex);
    // Checked under the lock, so a reader waits for an announcement in progress and never copies
    // m_current mid-update.
    PELORIN_CHECK(!m_broken, "the current link was left half-written by a failed announcement");
    return m_current;
}

json LinkState::current_json() const {
    const auto urls = current();
    if (!urls) {
        // JSON null for the page. Otherwise the array has one element, because m_current is only
        // ever set to a single URL.
        return nullptr;
    }
    return json(*urls);
}

void LinkState::handle_link_arguments(std::span<const std::string> argv) {
    if (!m_settings || argv.size() != 2) {
        return;
    }
    const auto url = url::Url::parse(argv[1]);
    if (!url) {
        return;
    }
    const auto& schemes = m_settings->schemes;
    // String equality between the parsed URL's scheme and each configured scheme; an argument
    // Url::parse rejects has already returned.
    if (std::find(schemes.begin(), schemes.end(), url->scheme()) == schemes.end()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    PELORIN_CHECK(!m_broken, "the current link was left half-written by a failed announcement");
    // The parsed serialisation is stored, not the raw argument. It is stored and emitted under one
    // lock hold, so concurrent launches announce in the order they set m_current.
    m_current = std::vector<std::string>{url->href()};
    try {
        if (m_emitter) {
            // A failed Status is only reported; m_current keeps the new link.
            report_dropped(emit_link_event(m_emitter, *m_current), "announcing a link to the page");
        }
    } catch (...) {
        // m_current may now hold a link that was never announced. The flag makes every later
        // current() and handle_link_arguments call fail its check, while the exception still
        // reaches the caller.
        m_broken = true;
        throw;
    }
}

void handle_own_command_line(LinkState& state, std::span<const std::string> argv) {
    // Only the program path followed by one link counts, so any other command line is
    // left alone without converting it.
    if (argv.size() != 2) {
        return;
    }
    // Both entries are converted so the span keeps the two-entry shape that handle_link_arguments
    // checks.
    const std::vector<std::string> texts{desktop::to_utf8_lossy(argv[0]),
                                         desktop::to_utf8_lossy(argv[1])};
    state.handle_link_arguments(texts);
}

Status emit_link_event(const EventEmitter& emit, const std::vector<std::string>& urls) {
    return emit(kNewUrlEvent, json(urls).dump());
}

std::optional<std::vector<std::string>> parse_link_list(std::string_view payload) {
    // With exceptions off, malformed text gives a discarded value instead of throwing.
    const json parsed = json::parse(payload, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> urls;
    urls.reserve(parsed.size());
    for (const auto& element : parsed) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        auto url = url::Url::parse(element.get_ref<const std::string&>());
        if (!url) {
            return std::nullopt;
        }
        urls.push_back(url->href());
    }
    return urls;
}

void relay_deep_links(std::string_view payload, const EventEmitter& emit,
                      const std::function<void()>& show_and_focus) {
    // The relay listens on the event bus, whose walk over its listeners must go on.
    run_guarded("relaying links to the page", [&] {
        // A payload that is not a list of URLs returns before emitting anything and without
        // showing the window.
        const auto urls = parse_link_list(payload);
        if (!urls) {
            return;
        }
        for (const auto& url : *urls) {
            report_dropped(emit(kLinkEvent, json(url).dump()), "relaying a link to the page");
        }
        // Reached even when some emissions failed, since those are only reported; an exception
        // from emit skips it.
        show_and_focus();
    });
}

void handle_second_instance(LinkState* state, const desktop::SecondInstanceCall& call,
                            const std::function<void()>& show_main_window) {
    // call.argv is handed on as it is, without the lossy conversion that handle_own_command_line
    // applies.
    if (state != nullptr) {
        state->handle_link_arguments(call.argv);
    }
    show_main_window();
}

}  // namespace pelorin::links
