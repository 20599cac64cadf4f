#include "url/pattern/ecmascript_regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/owner.h"
#include "url/pattern/code_point.h"
#include "url/percent_encode.h"

namespace pelorin::url::pattern {

using detail::hex_value;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

static_assert(std::is_same_v<pcre2_code, pcre2_real_code_8>,
              "the forward declaration names pcre2_code");

void EcmaScriptRegExp::CodeFree::operator()(pcre2_real_code_8* code) const {
    pcre2_code_free(code);
}

// PCRE2 accepts constructs that are syntax errors in an ECMAScript pattern with the
// "u"/"v" flag; they must fail as RegExpCreate would. Checked: escapes (in that mode
// only syntax characters, "/", "-" in a class and the defined escapes may follow "\"),
// group openers "(?" other than "(?:", "(?=", "(?!", "(?<=", "(?<!", "(?<name>" and
// modifier groups, and possessive quantifiers.
bool is_ecmascript_pattern(std::string_view source) {
    bool in_class = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (c == '\\') {
            if (i + 1 >= source.size()) return false;
            char e = source[++i];
            if (std::strchr("^$\\.*+?()[]{}|/", e) != nullptr) continue;
            if (std::strchr("dDwWsSfnrtv", e) != nullptr) continue;
            if (!in_class && (e == 'b' || e == 'B')) continue;
            if (in_class && (e == '-' || e == 'b')) continue;
            if (e == '0') {
                if (i + 1 < source.size() && is_ascii_digit(source[i + 1])) return false;
                continue;
            }
            if (e >= '1' && e <= '9') {
                if (in_class) return false;
                continue;  // a back-reference; PCRE2 rejects one to a missing group
            }
            if (e == 'c') {
                if (i + 1 >= source.size() || !is_ascii_alpha(source[i + 1])) return false;
                ++i;
                continue;
            }
            if (e == 'x') {
                if (i + 2 >= source.size() || hex_value(source[i + 1]) < 0 ||
                    hex_value(source[i + 2]) < 0)
                    return false;
                i += 2;
                continue;
            }
            if (e == 'u' || e == 'p' || e == 'P' || e == 'k' || e == 'q') continue;
            return false;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            continue;
        }
        if (c == '[') {
            in_class = true;
            if (i + 1 < source.size() && source[i + 1] == ']')
                ++i;  // "[]" matches nothing
            else if (i + 2 < source.size() && source[i + 1] == '^' && source[i + 2] == ']')
                i += 2;
            continue;
        }
        if (c == '(' && i + 1 < source.size() && source[i + 1] == '?') {
            std::string_view rest = source.substr(i + 2);
            if (rest.starts_with(":") || rest.starts_with("=") || rest.starts_with("!") ||
                rest.starts_with("<=") || rest.starts_with("<!")) {
                continue;
            }
            if (rest.starts_with("<") && rest.size() > 1 && rest[1] != '=' && rest[1] != '!')
                continue;
            // Modifier groups "(?ims-ims:".
            std::size_t k = 0;
            while (k < rest.size() && std::strchr("ims-", rest[k]) != nullptr && rest[k] != '\0')
                ++k;
            if (k > 0 && k < rest.size() && rest[k] == ':') continue;
            return false;
        }
        if ((c == '*' || c == '+' || c == '?' || c == '}') && i + 1 < source.size() &&
            source[i + 1] == '+') {
            return false;
        }
    }
    return true;
}

namespace {

// The "v" flag's class set notation (nested classes, "--" subtraction, "&&"
// intersection) has no counterpart in PCRE2 10.42. A class that uses it is rewritten
// into lookarounds over plain classes, which match the same code point:
//   [A--B]  ->  (?:(?!B)A)        [A&&B]  ->  (?:(?=B)A)
//   [AB]    ->  (?:A|B)           [^X]    ->  (?:(?!X)[\s\S])
// The rewrite adds no capturing group, so group numbers stay as they were.
class ClassSetRewriter {
public:
    explicit ClassSetRewriter(std::string_view source) : m_source(source) {}

    // Returns the rewritten source, or nullopt when a class is malformed.
    std::optional<std::string> run() const {
        std::string out;
        std::size_t i = 0;
        while (i < m_source.size()) {
            char c = m_source[i];
            if (c == '\\' && i + 1 < m_source.size()) {
                out.append(m_source.substr(i, 2));
                i += 2;
                continue;
            }
            if (c == '[') {
                std::size_t end = i;
                bool uses_set_notation = false;
                if (!scan_class(i, end, uses_set_notation)) return std::nullopt;
                if (!uses_set_notation) {
                    out.append(m_source.substr(i, end - i));
                } else {
                    std::size_t p = i;
                    auto translated = translate_class(p);
                    if (!translated) return std::nullopt;
                    out += *translated;
                }
                i = end;
                continue;
            }
            out += c;
            ++i;
        }
        return out;
    }

private:
    // Finds the end of the class at `i` (past its "]"), noting nested classes and
    // set operators.
    bool scan_class(std::size_t i, std::size_t& end, bool& uses_set_notation) const {
        int depth = 0;
        for (std::size_t p = i; p < m_source.size(); ++p) {
            char c = m_source[p];
            if (c == '\\') {
                ++p;
                continue;
            }
            if (c == '[') {
                if (depth > 0) uses_set_notation = true;
                ++depth;
            } else if (c == ']') {
                if (--depth == 0) {
                    end = p + 1;
                    return true;
                }
            } else if (depth > 0 && p + 1 < m_source.size() &&
                       ((c == '-' && m_source[p + 1] == '-') ||
                        (c == '&' && m_source[p + 1] == '&'))) {
                uses_set_notation = true;
            }
        }
        return false;
    }

    // One operand that is a single code point, an escape or a range, as class text.
    std::string read_atom(std::size_t& p) const {
        std::size_t start = p;
        if (m_source[p] == '\\') {
            p += 2;
            if (p <= m_source.size() &&
                (m_source[p - 1] == 'p' || m_source[p - 1] == 'P' || m_source[p - 1] == 'u') &&
                p < m_source.size() && m_source[p] == '{') {
                while (p < m_source.size() && m_source[p] != '}') ++p;
                ++p;
            } else if (m_source[p - 1] == 'x') {
                p += 2;
            } else if (m_source[p - 1] == 'u') {
                p += 4;
            } else if (m_source[p - 1] == 'c') {
                p += 1;
            }
        } else {
            p = code_point_at(m_source, p).next;
        }
        p = std::min(p, m_source.size());
        return std::string(m_source.substr(start, p - start));
    }

    std::optional<std::string> translate_class(std::size_t& p) const {
        ++p;  // "["
        bool negated = false;
        if (p < m_source.size() && m_source[p] == '^') {
            negated = true;
            ++p;
        }
        enum class Op { none, subtract, intersect } op = Op::none;
        std::vector<std::string> operands;  // each a complete expression for one code point
        std::string simple;                 // union members that fit one plain class
        while (p < m_source.size() && m_source[p] != ']') {
            if (m_source.compare(p, 2, "--") == 0 || m_source.compare(p, 2, "&&") == 0) {
                Op next = m_source[p] == '-' ? Op::subtract : Op::intersect;
                if (op != Op::none && op != next) return std::nullopt;
                op = next;
                if (!simple.empty()) {
                    operands.push_back("[" + simple + "]");
                    simple.clear();
                }
                p += 2;
                continue;
            }
            if (m_source[p] == '[') {
                if (!simple.empty() && op != Op::none) return std::nullopt;
                auto nested = translate_class(p);
                if (!nested) return std::nullopt;
                operands.push_back(std::move(*nested));
                continue;
            }
            std::string atom = read_atom(p);
            if (p + 1 < m_source.size() && m_source[p] == '-' && m_source[p + 1] != '-' &&
                m_source[p + 1] != ']') {
                ++p;
                atom += "-" + read_atom(p);
            }
            simple += atom;
        }
        if (p >= m_source.size()) return std::nullopt;
        ++p;  // "]"
        if (!simple.empty()) operands.push_back("[" + simple + "]");
        std::string inner;
        if (operands.empty()) {
            inner = "(?!)";
        } else if (op == Op::none) {
            inner = "(?:";
            for (std::size_t k = 0; k < operands.size(); ++k) inner += (k ? "|" : "") + operands[k];
            inner += ")";
        } else {
            inner = "(?:";
            for (std::size_t k = 1; k < operands.size(); ++k)
                inner += (op == Op::subtract ? "(?!" : "(?=") + operands[k] + ")";
            inner += operands[0] + ")";
        }
        if (negated) return "(?:(?!" + inner + ")[\\s\\S])";
        return inner;
    }

    std::string_view m_source;
};

using MatchData = Owner<pcre2_match_data, pcre2_match_data_free>;

// One match-data block per thread, large enough for the patterns of this program;
// a pattern with more groups gets a block of its own.
pcre2_match_data* thread_match_data(std::uint32_t pairs, MatchData& own) {
    static constexpr std::uint32_t shared_pairs = 32;
    thread_local MatchData shared(pcre2_match_data_create(shared_pairs, nullptr));
    if (pairs <= shared_pairs) return shared.get();
    own.reset(pcre2_match_data_create(pairs, nullptr));
    return own.get();
}

}  // namespace

Result<EcmaScriptRegExp> EcmaScriptRegExp::compile(std::string_view source, bool ignore_case) {
    // ECMAScript semantics with the "u" flag, as far as PCRE2 reaches: UTF mode, "$"
    // only at the very end, "[^]" as any code point, \u escapes, and an unset
    // back-reference matching the empty string.
    std::uint32_t flags = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS |
                          PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (ignore_case) flags |= PCRE2_CASELESS;
    auto pcre_source = ClassSetRewriter(source).run();
    if (!pcre_source) return type_error("invalid regular expression");
    Owner<pcre2_compile_context, pcre2_compile_context_free> context(
        pcre2_compile_context_create(nullptr));
    pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_ALT_BSUX);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pcre_source->data()), pcre_source->size(),
                            flags, &error_code, &error_offset, context.get()));
    if (!code) return type_error("invalid regular expression");
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);  // falls back to the interpreter
    return EcmaScriptRegExp(std::move(code));
}

bool EcmaScriptRegExp::match(std::string_view input, std::size_t group_count,
                             std::vector<std::optional<std::string_view>>* captures) const {
    MatchData own;
    pcre2_match_data* data = thread_match_data(static_cast<std::uint32_t>(group_count + 1), own);
    int rc = pcre2_match(m_code.get(), reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0,
                         0, data, nullptr);
    if (rc < 0) return false;
    if (captures != nullptr) {
        // A group past the highest one that took part (rc) is unset, as is one that the
        // match left at PCRE2_UNSET.
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        captures->clear();
        for (std::size_t i = 1; i <= group_count; ++i) {
            if (static_cast<int>(i) >= rc || ovector[2 * i] == PCRE2_UNSET) {
                captures->push_back(std::nullopt);
            } else {
                captures->push_back(
                    input.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
            }
        }
    }
    return true;
}

}  // namespace pelorin::url::pattern
