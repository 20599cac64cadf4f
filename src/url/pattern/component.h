// URL Pattern Standard, the "component" struct and "compile a component": one of the
// eight components of a URL pattern, compiled once to its pattern string, its regular
// expression and its group names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/pattern/ecmascript_regexp.h"
#include "url/pattern/pattern_parser.h"

namespace pelorin::url::pattern {

class Component {
public:
    // "compile a component"
    [[nodiscard]] static Result<std::unique_ptr<Component>> compile(std::string_view input,
                                                                    const EncodingCallback& encode,
                                                                    const Options& options);

    // Runs the expression on `input`; fills `groups` (one entry per group name, nullopt
    // for an undefined group) when given.
    bool match(std::string_view input, std::vector<std::optional<std::string>>* groups) const;

    const std::string& pattern_string() const { return m_pattern_string; }
    const std::vector<std::string>& group_names() const { return m_group_names; }
    // "has regexp groups"
    bool has_regexp_groups() const { return m_has_regexp_groups; }

private:
    explicit Component(EcmaScriptRegExp regexp) : m_regexp(std::move(regexp)) {}

    EcmaScriptRegExp m_regexp;
    std::string m_pattern_string;
    std::vector<std::string> m_group_names;
    // Per group: the group is "(R)?" with nothing around it. ECMAScript rejects an
    // iteration of a quantified atom that matches the empty string (RepeatMatcher), so
    // such a group is undefined where PCRE2 captures "".
    std::vector<bool> m_group_is_bare_optional;
    bool m_has_regexp_groups = false;
    // Shortcuts that give the same answers as the regular expression when no groups
    // are wanted.
    bool m_matches_everything = false;        // "*": ^(.*)$
    std::optional<std::string> m_exact_text;  // only fixed text, no modifiers, case-sensitive
};

// "protocol component matches a special scheme"
bool protocol_component_matches_special_scheme(const Component& protocol);

}  // namespace pelorin::url::pattern
