// ECMAScript regular expressions on PCRE2: what a URL pattern hands to RegExpCreate
// with the "u" flag (or "ui" when ignoring case). PCRE2 accepts syntax that ECMAScript
// rejects and lacks the "v" flag's class set notation; this unit bridges both, and is
// the one place that knows PCRE2. A compiled expression is immutable: any thread may
// match with it at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

struct pcre2_real_code_8;  // pcre2_code with 8-bit code units, owned by EcmaScriptRegExp

namespace pelorin::url::pattern {

// False for a pattern that RegExpCreate rejects but PCRE2 would accept. A URL pattern
// checks each regexp group it was given this way; the source it generates around them
// uses only what both accept.
bool is_ecmascript_pattern(std::string_view source);

class EcmaScriptRegExp {
public:
    // Compiles `source`; a source that does not compile fails as RegExpCreate's
    // SyntaxError, reported as the constructor's TypeError.
    [[nodiscard]] static Result<EcmaScriptRegExp> compile(std::string_view source,
                                                          bool ignore_case);

    // Whether the expression matches `input`. With `captures` given, it receives groups
    // 1 to `group_count`, nullopt for each group that took no part in the match.
    bool match(std::string_view input, std::size_t group_count,
               std::vector<std::optional<std::string_view>>* captures) const;

private:
    struct CodeFree {
        void operator()(pcre2_real_code_8* code) const;
    };
    using Code = std::unique_ptr<pcre2_real_code_8, CodeFree>;

    explicit EcmaScriptRegExp(Code code) : m_code(std::move(code)) {}

    Code m_code;
};

}  // namespace pelorin::url::pattern
