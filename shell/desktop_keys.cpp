#include "shell/desktop_keys.hpp"

namespace shell {

std::optional<DesktopAction> desktop_action(std::uint32_t keysym, std::uint32_t modifiers) {
    constexpr std::uint32_t counted =
        modifier::shift | modifier::control | modifier::alt | modifier::super;
    const std::uint32_t mods = modifiers & counted;
    // Letters arrive as lower or upper case depending on Shift and Caps Lock.
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';

    switch (mods) {
        case 0:
            if (keysym == keysym::f5 || keysym == keysym::browser_refresh)
                return DesktopAction::Reload;
            if (keysym == keysym::browser_back) return DesktopAction::Back;
            if (keysym == keysym::browser_forward) return DesktopAction::Forward;
            break;
        case modifier::control:
            if (keysym == 'r' || keysym == keysym::f5) return DesktopAction::Reload;
            if (keysym == 'p') return DesktopAction::Print;
            if (keysym == 'f') return DesktopAction::Find;
            break;
        case modifier::control | modifier::shift:
            // The reload that a browser makes without its cache; the engine's reload revalidates.
            if (keysym == 'r') return DesktopAction::Reload;
            break;
        case modifier::alt:
            if (keysym == keysym::left || keysym == keysym::kp_left) return DesktopAction::Back;
            if (keysym == keysym::right || keysym == keysym::kp_right)
                return DesktopAction::Forward;
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace shell
