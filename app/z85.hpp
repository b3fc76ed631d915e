#pragma once

// Z85, the ZeroMQ base-85 encoding: https://rfc.zeromq.org/spec/32/
// Every 4 bytes become 5 characters; the input length must be a multiple of 4 (encoding) or
// 5 (decoding).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace app::z85 {

inline constexpr std::string_view k_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

base::Result<std::string> encode(std::span<const std::uint8_t> data);
base::Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace app::z85
