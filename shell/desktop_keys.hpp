#pragma once

// The desktop meaning of the keys a page leaves to the window (it did not cancel them): reload,
// history, print and find, as in a browser window. Zoom and developer-tools keys have none
// (page zoom and the developer tools are off). Pure rule on X keysyms and modifier bits; the
// backend checks the values against GDK's at compile time.

#include <cstdint>
#include <optional>

namespace shell {

namespace keysym {
inline constexpr std::uint32_t k_f5 = 0xffc2;
inline constexpr std::uint32_t k_left = 0xff51;
inline constexpr std::uint32_t k_right = 0xff53;
inline constexpr std::uint32_t k_kp_left = 0xff96;
inline constexpr std::uint32_t k_kp_right = 0xff98;
inline constexpr std::uint32_t k_browser_back = 0x1008ff26;
inline constexpr std::uint32_t k_browser_forward = 0x1008ff27;
inline constexpr std::uint32_t k_browser_refresh = 0x1008ff29;
}  // namespace keysym

// Modifier bits as X (and GDK) number them.
namespace modifier {
inline constexpr std::uint32_t k_shift = 1 << 0;
inline constexpr std::uint32_t k_control = 1 << 2;
inline constexpr std::uint32_t k_alt = 1 << 3;     // Mod1
inline constexpr std::uint32_t k_super = 1 << 26;  // GDK's virtual Super
}  // namespace modifier

enum class DesktopAction { Reload, Back, Forward, Print, Find };

// The action of a key press, or none. `modifiers` may carry other bits (locks, buttons): only
// Shift, Control, Alt and Super count.
std::optional<DesktopAction> desktop_action(std::uint32_t keysym, std::uint32_t modifiers);

}  // namespace shell
