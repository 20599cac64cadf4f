/*
 * Converts EventTarget to and from its tagged JSON form, checks event names, and decides which
 * listener targets hear which sent targets. One table maps each kind to its name and to whether it
 * carries a label; serialising, parsing and matching all read it. Name checking walks the bytes
 * for pure ASCII and otherwise falls back to a shared compiled PCRE2 pattern with Unicode
 * properties.
 */
#include "protocol/event_target_json.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>

#include "base/check.h"
#include "base/owner.h"
#include "protocol/json_text.h"

namespace pelorin::bridge {
namespace {

struct KindName {
    EventTarget::Kind kind;
    std::string_view name;
    // Whether the kind has a "label" member in JSON and can match through AnyLabel.
    bool labelled;
};

// Holds each of the six kinds once; event_target_from_json searches it in this order.
constexpr std::array<KindName, 6> kind_names{{
    {EventTarget::Kind::Any, "Any", false},
    {EventTarget::Kind::AnyLabel, "AnyLabel", true},
    {EventTarget::Kind::App, "App", false},
    {EventTarget::Kind::Window, "Window", true},
    {EventTarget::Kind::Webview, "Webview", true},
    {EventTarget::Kind::ViewWindow, "ViewWindow", true},
}};

const KindName& kind_name(EventTarget::Kind kind) {
    for (const KindName& entry : kind_names) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    // Reached only for a kind value missing from the table; the return after the check just gives
    // this path a value.
    PELORIN_CHECK(false, "an event target kind without a name");
    return kind_names[0];
}

// Compiled once; the code is read-only afterwards and may be shared between threads.
const pcre2_code* event_name_pattern() {
    // A function-local static is initialised once, even when first calls race; a failed compile
    // stops the program.
    static const Owner<pcre2_code, pcre2_code_free> pattern = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"(\A[\p{Alphabetic}\p{N}\-/:_]*\z)"),
                          PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
        PELORIN_CHECK(code != nullptr, "the event-name pattern does not compile");
        return Owner<pcre2_code, pcre2_code_free>(code);
    }();
    return pattern.get();
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
    // Names of ASCII letters, digits and the four marks need no regular expression.
    bool ascii_only = true;
    for (unsigned char c : name) {
        // The first byte of 0x80 or above ends the loop; the pattern then judges the whole name,
        // including bytes already passed.
        if (c >= 0x80) {
            ascii_only = false;
            break;
        }
        // Example: "app:ready" passes every byte and returns true without PCRE2, while "a b" fails
        // at the space.
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '/' || c == ':' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    if (ascii_only) {
        return true;
    }
    // Match data is made per call, so concurrent callers share only the read-only compiled code.
    Owner<pcre2_match_data, pcre2_match_data_free> match(pcre2_match_data_create(1, nullptr));
    if (!match) {
        return false;
    }
    // Ill-formed UTF-8 makes pcre2_match fail with an error, which counts as invalid.
    int result = pcre2_match(event_name_pattern(), reinterpret_cast<PCRE2_SPTR>(name.data()),
                             name.size(), 0, 0, match.get(), nullptr);
    // Negative results cover both no match and match errors.
    return result >= 0;
}

Error invalid_event_name(std::string_view name) {
    return Error{
        fmt::format("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name)};
}

nlohmann::json event_target_to_json(const EventTarget& target) {
    const KindName& entry = kind_name(target.kind);
    // Example: Window "main" gives {"kind":"Window","label":"main"}, and App gives {"kind":"App"}
    // with any label dropped.
    nlohmann::json value = {{"kind", entry.name}};
    if (entry.labelled) {
        value["label"] = target.label;
    }
    return value;
}

Result<EventTarget> event_target_from_json(const nlohmann::json& value) {
    if (!value.is_object()) {
        return fail(invalid_type(value, "internally tagged enum EventTarget"));
    }
    auto kind = value.find("kind");
    if (kind == value.end()) {
        return fail("missing field `kind`");
    }
    if (!kind->is_string()) {
        return fail(invalid_type(*kind, "variant identifier"));
    }
    const std::string& name = kind->get_ref<const std::string&>();
    // Names compare exactly, so "window" falls through to the unknown-variant error. Unknown
    // members are ignored, and so is a label on an unlabelled kind.
    for (const KindName& entry : kind_names) {
        if (entry.name != name) {
            continue;
        }
        EventTarget target{entry.kind, {}};
        if (entry.labelled) {
            auto label = value.find("label");
            if (label == value.end()) {
                return fail("missing field `label`");
            }
            if (!label->is_string()) {
                return fail(invalid_type(*label, "a string"));
            }
            target.label = label->get<std::string>();
        }
        return target;
    }
    return failf(
        "unknown variant `{}`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
        "`Webview`, `ViewWindow`",
        name);
}

bool target_matches(const EventTarget& listener, const EventTarget& sent) {
    using Kind = EventTarget::Kind;
    // Any on either side wins before any other rule, even against App.
    if (listener.kind == Kind::Any || sent.kind == Kind::Any) {
        return true;
    }
    if (listener == sent) {
        return true;
    }
    bool listener_labelled = kind_name(listener.kind).labelled;
    bool sent_labelled = kind_name(sent.kind).labelled;
    // Both sides must be labelled kinds. AnyLabel "main" hears Window "main" and Webview "main"
    // but not App, and Window "main" never matches Webview "main".
    if ((listener.kind == Kind::AnyLabel || sent.kind == Kind::AnyLabel) && listener_labelled &&
        sent_labelled) {
        return listener.label == sent.label;
    }
    return false;
}

}  // namespace pelorin::bridge
