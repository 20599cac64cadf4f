/*
 * Draws 16 random bytes from the kernel and encodes them as 20 Z85 characters for the invoke key.
 * secure_random_16 prefers getrandom and falls back to read_urandom only when that call is
 * unsupported or refused; generate_invoke_key passes either failure through unchanged.
 */
#include "launch/invoke_key.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelorin {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

Status read_urandom(std::span<std::uint8_t> out) {
    // Wait once until the kernel's pool is initialised, as /dev/urandom alone would not.
    int random_fd = ::open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (random_fd >= 0) {
        pollfd ready{random_fd, POLLIN, 0};
        // An open failure skips the wait; a timeout of -1 blocks until readable, and only EINTR
        // restarts it.
        while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(random_fd);
    }
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failf("failed to open /dev/urandom: {}", std::strerror(errno));
    }
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes (end of file) or any error but EINTR ends the read, with errno saved before
        // close can change it.
        if (n <= 0) {
            int saved = errno;
            ::close(fd);
            return failf("failed to read /dev/urandom: {}", std::strerror(saved));
        }
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

}  // namespace

std::string z85_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    // Only whole groups of 4 are read; any trailing 1 to 3 bytes are dropped.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) |
                              (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char digits[5];
        // Digits fill from the last slot backwards, so the most significant comes first: bytes
        // 0,0,0,85 give 85, which yields 0,1,0,0,0 from the end, that is "00010".
        for (int d = 4; d >= 0; --d) {
            digits[d] = kZ85Alphabet[value % 85];
            value /= 85;
        }
        out.append(digits, 5);
    }
    return out;
}

Result<std::array<std::uint8_t, 16>> secure_random_16() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == ENOSYS || errno == EPERM) {
                // Falls back when getrandom is missing or refused; read_urandom refills all 16
                // bytes from the start.
                if (auto status = read_urandom(bytes); !status) {
                    return std::unexpected(status.error());
                }
                return bytes;
            }
            return failf("getrandom failed: {}", std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return bytes;
}

Result<std::string> generate_invoke_key() {
    auto bytes = secure_random_16();
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return z85_encode(*bytes);
}

}  // namespace pelorin
