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
