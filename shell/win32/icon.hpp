#pragma once

// A window icon from RGBA pixels (4 bytes a pixel, rows top to bottom): a 32-bit colour icon
// whose transparency follows each pixel's alpha.

#include <windows.h>

#include <cstdint>
#include <span>

namespace shell::win32 {

// Null when the pixels do not fill width by height or the system refuses the icon.
HICON icon_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace shell::win32
