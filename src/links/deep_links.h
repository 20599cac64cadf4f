// Links handed to the program on its command line: which schemes count, the most
// recent accepted link, and the events that carry links to the page. These are the
// program's own rules, used by the page commands and the shell alike; the desktop side
// (the single-instance call, the link-handler entry) stays with the freedesktop helpers.
//
// LinkState is shared between the single-instance service's thread (forwarded
// launches), the page commands' worker threads (get_current) and the set-up; its
// `current` is guarded by its own lock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "desktop/single_instance.h"

namespace pelorin::links {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";
inline constexpr std::string_view kLinkEvent = "pelorin-link";

// Emits one event with its payload as JSON text to every web view and then to the
// in-process listeners, which run inside the call.
using EventEmitter = std::function<Status(std::string_view event, const std::string& payload_json)>;

struct DesktopLinkSettings {
    std::vector<std::string> schemes;  // in configuration order

    bool operator==(const DesktopLinkSettings&) const = default;
};

// Reads the "deep-link" entry of the plug-in settings (nullptr when there is none).
// The entry is an object; its "desktop" member is one protocol object or an array of
// them, each with "schemes", an array of texts. Any other shape is an error.
[[nodiscard]] Result<std::optional<DesktopLinkSettings>> read_desktop_link_settings(
    const nlohmann::json* entry);

class LinkState {
public:
    LinkState(std::optional<DesktopLinkSettings> settings, EventEmitter emitter);

    const std::optional<DesktopLinkSettings>& settings() const { return m_settings; }

    // The most recent accepted link, copied under the lock; waits while a link is being
    // announced.
    std::optional<std::vector<std::string>> current() const;
    // The answer of the page's get_current: null, or an array of URL strings.
    nlohmann::json current_json() const;

    // The command-line rule: with exactly two entries whose second is an absolute URL
    // of a configured scheme, that URL becomes `current` and "deep-link://new-url" is
    // emitted with it, both under the lock. Anything else changes nothing.
    void handle_link_arguments(std::span<const std::string> argv);

private:
    std::optional<DesktopLinkSettings> m_settings;
    EventEmitter m_emitter;
    mutable std::mutex m_mutex;
    std::optional<std::vector<std::string>> m_current;
    // Set when an emission failed by an exception while the lock was held: the state is
    // then no longer trusted and every later use stops the program.
    std::atomic<bool> m_broken{false};
};

// The first instance's own command line, as the system gave it (bytes), converted to
// UTF-8 with replacement characters and then read as handle_link_arguments reads it.
void handle_own_command_line(LinkState& state, std::span<const std::string> argv);

// Emits "deep-link://new-url" with the URLs as a JSON array.
[[nodiscard]] Status emit_link_event(const EventEmitter& emit,
                                     const std::vector<std::string>& urls);

// A "deep-link://new-url" payload: a JSON array whose every element is a string
// holding an absolute URL; returns the URLs' serialisations, or nullopt for anything
// else (also trailing text after the array).
std::optional<std::vector<std::string>> parse_link_list(std::string_view payload);

// The relay of "deep-link://new-url": each URL emitted as "pelorin-link" (payload: the
// URL as a JSON string), then `show_and_focus`. A payload that is not a list of URLs
// does nothing at all. A failed emission is reported on standard error and the next
// link goes on; an exception ends the relay and is reported there too.
void relay_deep_links(std::string_view payload, const EventEmitter& emit,
                      const std::function<void()>& show_and_focus);

// A forwarded launch: the link rule when the links state exists, then
// `show_main_window` in every case. The working directory is not used.
void handle_second_instance(LinkState* state, const desktop::SecondInstanceCall& call,
                            const std::function<void()>& show_main_window);

}  // namespace pelorin::links
