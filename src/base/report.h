// The one failure path at a boundary nobody can answer: a C callback of GLib, GTK or
// WebKit, a thread's entry, a result that no caller can take. What fails there is
// written once to standard error as one line,
//     PROGRAM: WHAT failed: DETAIL
// naming what was running, and the program goes on: an exception must never unwind
// through C frames (that is undefined behaviour and, in practice, an abort far from its
// cause), and one failed handler is no reason to lose the user's window.
#pragma once

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/result.h"

namespace pelorin {

// Writes the line with a single write so that lines of several threads never mix.
inline void report_failure(std::string_view what, std::string_view detail) noexcept {
    try {
        std::string line =
            fmt::format("{}: {} failed: {}\n", program_invocation_short_name, what, detail);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Out of memory while formatting: nothing better can be said.
        std::fputs("failure report lost\n", stderr);
    }
}

// The text of the exception in flight; call it inside a catch block.
inline std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

// A Result nobody can take any more (the caller is a callback whose return type has no
// room for it, or the work was fire-and-forget): a failure is worth a line, a success
// says nothing.
inline void report_dropped(const Error& error, std::string_view what) noexcept {
    report_failure(what, error.message);
}

template <class T>
void report_dropped(const Result<T>& result, std::string_view what) noexcept {
    if (!result) {
        report_dropped(result.error(), what);
    }
}

// Where work was handed over, for the report of a failure that happens later: "posted
// at src/app/window.cpp:120". The file is shown from its source folder on.
inline std::string handed_over_at(std::string_view kind, const std::source_location& where) {
    std::string_view file = where.file_name();
    std::size_t root = std::string_view::npos;
    for (std::string_view folder : {"/src/", "/tests/"}) {
        if (auto at = file.rfind(folder);
            at != std::string_view::npos && (root == std::string_view::npos || at > root)) {
            root = at;
        }
    }
    if (root != std::string_view::npos) {
        file.remove_prefix(root + 1);
    }
    return fmt::format("{} at {}:{}", kind, file, where.line());
}

namespace detail {

template <class Describe>
std::string describe(const Describe& what) {
    if constexpr (std::is_invocable_v<const Describe&>) {
        return std::string(what());
    } else {
        return std::string(std::string_view(what));
    }
}

}  // namespace detail

// Runs the body where no exception may pass. Anything it throws is reported with
// `what` (a text, or a callable that makes one: it runs only on failure, so the happy
// path formats nothing) and the fallback value is returned instead.
template <class Describe, class Body, class Return = std::invoke_result_t<Body&>>
Return run_guarded(const Describe& what, Body&& body, Return fallback) noexcept
    requires(!std::is_void_v<Return>)
{
    try {
        return body();
    } catch (...) {
        try {
            report_failure(detail::describe(what), describe_current_exception());
        } catch (...) {
            report_failure("reporting a failure", "out of memory");
        }
        return fallback;
    }
}

// The same for a body with no value, or whose value-initialised result is the answer
// after a failure (FALSE for a GLib boolean: "not handled", G_SOURCE_REMOVE for a
// source).
template <class Describe, class Body>
auto run_guarded(const Describe& what, Body&& body) noexcept {
    using Return = std::invoke_result_t<Body&>;
    if constexpr (std::is_void_v<Return>) {
        try {
            body();
        } catch (...) {
            try {
                report_failure(detail::describe(what), describe_current_exception());
            } catch (...) {
                report_failure("reporting a failure", "out of memory");
            }
        }
    } else {
        return run_guarded(what, std::forward<Body>(body), Return{});
    }
}

}  // namespace pelorin
