/*
 * Checks which key presses the shell treats as browser commands such as reload, back, print and
 * find. One table gives a key symbol and a modifier mask with the action expected from
 * desktop_action, or no action. The rows come in two groups: combinations that must work, also
 * with lock keys or a mouse button in the mask, and near misses that must do nothing.
 */
#include "shell/desktop_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using shell::DesktopAction;
namespace key = shell::keysym;
namespace mod = shell::modifier;

// An empty action means that the shell does not claim the key.
struct KeyCase {
    const char* name;
    std::uint32_t keysym;
    std::uint32_t modifiers;
    std::optional<DesktopAction> action;
};

// The case's name in test names and failure messages.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(DesktopKeys, HaveTheirBrowserMeaning) {
    EXPECT_EQ(shell::desktop_action(GetParam().keysym, GetParam().modifiers), GetParam().action);
}

// These three are state bits that can be set in the mask without being part of a shortcut. An
// exact comparison of the mask would break Ctrl+R under Caps Lock, so they must not affect the
// match.
constexpr std::uint32_t k_caps_lock = 1 << 1;
constexpr std::uint32_t k_num_lock = 1 << 4;  // Mod2
constexpr std::uint32_t k_button1 = 1 << 8;

// Caps Lock and Shift both deliver 'R' in place of 'r', and both reload with Ctrl. That does not
// hold for the other letters: Ctrl+Shift+P has no action. An extra real modifier also cancels a
// match, so Alt+Shift+Left and Ctrl+Alt+R do nothing. F5 works with and without Ctrl, while R and
// Left need their modifier. The zoom and developer tools rows make sure those keys are not
// claimed.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopKeys,
    testing::Values(
        KeyCase{"F5", key::k_f5, 0, DesktopAction::Reload},
        KeyCase{"CtrlF5", key::k_f5, mod::k_control, DesktopAction::Reload},
        KeyCase{"CtrlR", 'r', mod::k_control, DesktopAction::Reload},
        KeyCase{"CtrlRWithCapsLock", 'R', mod::k_control | k_caps_lock, DesktopAction::Reload},
        KeyCase{"CtrlShiftR", 'R', mod::k_control | mod::k_shift, DesktopAction::Reload},
        KeyCase{"RefreshKey", key::k_browser_refresh, 0, DesktopAction::Reload},
        KeyCase{"AltLeft", key::k_left, mod::k_alt, DesktopAction::Back},
        KeyCase{"AltKeypadLeftWithNumLock", key::k_kp_left, mod::k_alt | k_num_lock,
                DesktopAction::Back},
        KeyCase{"AltRight", key::k_right, mod::k_alt, DesktopAction::Forward},
        KeyCase{"BackKey", key::k_browser_back, 0, DesktopAction::Back},
        KeyCase{"ForwardKey", key::k_browser_forward, 0, DesktopAction::Forward},
        KeyCase{"CtrlP", 'p', mod::k_control, DesktopAction::Print},
        KeyCase{"CtrlF", 'f', mod::k_control, DesktopAction::Find},
        KeyCase{"CtrlFWhileAButtonIsHeld", 'f', mod::k_control | k_button1, DesktopAction::Find},
        // Keys that keep no desktop meaning.
        KeyCase{"PlainR", 'r', 0, std::nullopt}, KeyCase{"PlainLeft", key::k_left, 0, std::nullopt},
        KeyCase{"CtrlLeft", key::k_left, mod::k_control, std::nullopt},
        KeyCase{"AltShiftLeft", key::k_left, mod::k_alt | mod::k_shift, std::nullopt},
        KeyCase{"CtrlAltR", 'r', mod::k_control | mod::k_alt, std::nullopt},
        KeyCase{"SuperR", 'r', mod::k_super, std::nullopt},
        KeyCase{"CtrlShiftP", 'P', mod::k_control | mod::k_shift, std::nullopt},
        KeyCase{"ZoomIn", '+', mod::k_control, std::nullopt},
        KeyCase{"ZoomInOnEquals", '=', mod::k_control, std::nullopt},
        KeyCase{"ZoomOut", '-', mod::k_control, std::nullopt},
        KeyCase{"ZoomReset", '0', mod::k_control, std::nullopt},
        KeyCase{"DeveloperToolsF12", 0xffc9, 0, std::nullopt},
        KeyCase{"DeveloperToolsCtrlShiftI", 'I', mod::k_control | mod::k_shift, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
