#pragma once

#include <cstdint>
#include <span>

namespace app::icon_data {

// The default window icon: 32 by 32 RGBA, 4,096 bytes, embedded in the program.
std::span<const std::uint8_t> default_icon();

}  // namespace app::icon_data
