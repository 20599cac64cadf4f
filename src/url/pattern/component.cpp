#include "url/pattern/component.h"

#include "url/pattern/code_point.h"

namespace pelorin::url::pattern {

Result<std::unique_ptr<Component>> Component::compile(std::string_view input,
                                                      const EncodingCallback& encode,
                                                      const Options& options) {
    // "Let part list be the result of running parse a pattern string given input,
    // options, and encoding callback."
    auto parts = PELORIN_TRY(parse_pattern_string(input, options, encode));
    // "Let (regular expression string, name list) be the result of running generate a
    // regular expression and name list given part list and options."
    std::vector<std::string> names;
    std::string regexp_source = generate_regular_expression(parts, options, names);
    // "If regular expression is an abrupt completion, then throw a TypeError." Each
    // regexp group must be one that ECMAScript accepts, not only PCRE2.
    std::vector<bool> bare_optional;
    bool has_regexp_groups = false;
    for (const Part& part : parts) {
        if (part.type == PartType::regexp) {
            has_regexp_groups = true;
            if (!is_ecmascript_pattern(part.value)) return type_error("invalid regular expression");
        }
        if (part.type != PartType::fixed_text) {
            bare_optional.push_back(part.modifier == PartModifier::optional &&
                                    part.prefix.empty() && part.suffix.empty());
        }
    }
    auto regexp = PELORIN_TRY(EcmaScriptRegExp::compile(regexp_source, options.ignore_case));
    std::unique_ptr<Component> component(new Component(std::move(regexp)));
    // "Let pattern string be the result of running generate a pattern string given part
    // list and options."
    component->m_pattern_string = generate_pattern_string(parts, options);
    component->m_group_names = std::move(names);
    component->m_group_is_bare_optional = std::move(bare_optional);
    component->m_has_regexp_groups = has_regexp_groups;
    if (parts.size() == 1 && parts[0].type == PartType::full_wildcard && parts[0].prefix.empty() &&
        parts[0].suffix.empty() && parts[0].modifier == PartModifier::none) {
        component->m_matches_everything = true;
    }
    if (!options.ignore_case) {
        bool fixed = true;
        std::string text;
        for (const Part& part : parts) {
            if (part.type != PartType::fixed_text || part.modifier != PartModifier::none)
                fixed = false;
            else
                text += part.value;
        }
        if (fixed) component->m_exact_text = std::move(text);
    }
    return component;
}

bool Component::match(std::string_view input,
                      std::vector<std::optional<std::string>>* groups) const {
    if (groups == nullptr) {
        if (m_matches_everything) return true;
        if (m_exact_text) return input == *m_exact_text;
        return m_regexp.match(input, m_group_names.size(), nullptr);
    }
    std::vector<std::optional<std::string_view>> captures;
    if (!m_regexp.match(input, m_group_names.size(), &captures)) return false;
    groups->clear();
    for (std::size_t i = 0; i < captures.size(); ++i) {
        bool empty_iteration = m_group_is_bare_optional[i] && captures[i] && captures[i]->empty();
        if (!captures[i] || empty_iteration)
            groups->push_back(std::nullopt);
        else
            groups->push_back(std::string(*captures[i]));
    }
    return true;
}

bool protocol_component_matches_special_scheme(const Component& protocol) {
    // "Let special scheme list be a list populated with all of the special schemes. For
    // each scheme of special scheme list: ... If test result is not null, then return
    // true."
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        if (protocol.match(scheme, nullptr)) return true;
    }
    return false;
}

}  // namespace pelorin::url::pattern
