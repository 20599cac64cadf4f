// One way of reporting failures across the whole program: a Result carries either
// the value or an Error whose text is exactly what the product shows or returns.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace pelorin {

struct Error {
    std::string message;

    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

template <class... Args>
[[nodiscard]] std::unexpected<Error> failf(fmt::format_string<Args...> format, Args&&... args) {
    return std::unexpected<Error>(Error{fmt::format(format, std::forward<Args>(args)...)});
}

// Prefixes the error of a failed result, leaving a success untouched.
template <class T>
[[nodiscard]] Result<T> with_context(Result<T> result, std::string_view prefix) {
    if (!result) {
        result.error().message.insert(0, prefix);
    }
    return result;
}

}  // namespace pelorin

// Unwraps a Result inside a function that itself returns a Result: the value when it
// holds one, else the enclosing function returns the error unchanged.
//     auto rid = PELORIN_TRY(args.required<std::uint32_t>("rid"));
// (a statement expression, which GCC and clang both support). Only ever to initialise a
// variable or a single argument: a return from inside an aggregate's braces skips the
// destructors of the members already built.
#define PELORIN_TRY(...)                                                    \
    ({                                                                      \
        auto pelorin_try_result_ = (__VA_ARGS__);                           \
        if (!pelorin_try_result_) {                                         \
            return std::unexpected(std::move(pelorin_try_result_.error())); \
        }                                                                   \
        std::move(*pelorin_try_result_);                                    \
    })

// The same for a Status (a Result with no value), or for a Result whose value is not
// needed: a command that only checks an argument's type.
#define PELORIN_TRY_STATUS(...)                                             \
    do {                                                                    \
        auto pelorin_try_status_ = (__VA_ARGS__);                           \
        if (!pelorin_try_status_) {                                         \
            return std::unexpected(std::move(pelorin_try_status_.error())); \
        }                                                                   \
    } while (false)
