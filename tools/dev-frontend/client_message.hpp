#pragma once

// Text frames the terminal page sends. Keystrokes travel as binary frames and need no decoding;
// the only text frame is a resize: {"type":"resize","cols":N,"rows":M}.

#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace dev_frontend {

struct Resize {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

inline constexpr std::uint16_t k_max_terminal_side = 4096;

base::Result<Resize> parse_client_message(std::string_view text);

}  // namespace dev_frontend
