#pragma once

// The operating system's cryptographic random source: getrandom(2) on Linux, BCryptGenRandom
// with the system's preferred generator on Windows.

#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace app {

// Fills `bytes` completely, or fails with the system's error text.
base::Result<void> fill_secure_random(std::span<std::uint8_t> bytes);

}  // namespace app
