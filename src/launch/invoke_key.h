// The per-run secret that every page-bridge request must carry.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace pelorin {

// Z85 (ZeroMQ base-85): every 4 bytes, read big-endian, become 5 digits, most
// significant first. The input length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// 16 bytes from the kernel's random source (getrandom, else /dev/urandom once
// /dev/random has reported readiness), retried when interrupted.
[[nodiscard]] Result<std::array<std::uint8_t, 16>> secure_random_16();

// 20 Z85 characters encoding 16 fresh random bytes.
[[nodiscard]] Result<std::string> generate_invoke_key();

}  // namespace pelorin
