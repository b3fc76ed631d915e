/*
 * Maps a key press to a desktop action by its exact set of counted modifiers, or to nothing when
 * no shortcut fits.
 */
#include "shell/desktop_keys.hpp"

namespace shell {

std::optional<DesktopAction> desktop_action(std::uint32_t keysym, std::uint32_t modifiers) {
    constexpr std::uint32_t k_counted =
        modifier::k_shift | modifier::k_control | modifier::k_alt | modifier::k_super;
    // Other bits, such as those of lock keys, are masked out so that they cannot defeat the exact
    // comparison in the switch.
    const std::uint32_t mods = modifiers & k_counted;
    // Letters arrive as lower or upper case depending on Shift and Caps Lock.
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';

    // The whole set must be equal, so an extra modifier cancels a shortcut: Control+R reloads,
    // Control+Alt+R gives no action, and F5 with Shift gives none either.
    switch (mods) {
        case 0:
            if (keysym == keysym::k_f5 || keysym == keysym::k_browser_refresh)
                return DesktopAction::Reload;
            if (keysym == keysym::k_browser_back) return DesktopAction::Back;
            if (keysym == keysym::k_browser_forward) return DesktopAction::Forward;
            break;
        case modifier::k_control:
            if (keysym == 'r' || keysym == keysym::k_f5) return DesktopAction::Reload;
            if (keysym == 'p') return DesktopAction::Print;
            if (keysym == 'f') return DesktopAction::Find;
            break;
        // Shift turns "r" into "R", which the folding above has undone by now, so one lowercase
        // test is enough.
        case modifier::k_control | modifier::k_shift:
            // The reload that a browser makes without its cache; the engine's reload revalidates.
            if (keysym == 'r') return DesktopAction::Reload;
            break;
        case modifier::k_alt:
            if (keysym == keysym::k_left || keysym == keysym::k_kp_left) return DesktopAction::Back;
            if (keysym == keysym::k_right || keysym == keysym::k_kp_right)
                return DesktopAction::Forward;
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace shell
