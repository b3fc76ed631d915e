#include "shell/desktop_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using shell::DesktopAction;
namespace key = shell::keysym;
namespace mod = shell::modifier;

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

constexpr std::uint32_t caps_lock = 1 << 1;
constexpr std::uint32_t num_lock = 1 << 4;  // Mod2
constexpr std::uint32_t button1 = 1 << 8;

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopKeys,
    testing::Values(
        KeyCase{"F5", key::f5, 0, DesktopAction::Reload},
        KeyCase{"CtrlF5", key::f5, mod::control, DesktopAction::Reload},
        KeyCase{"CtrlR", 'r', mod::control, DesktopAction::Reload},
        KeyCase{"CtrlRWithCapsLock", 'R', mod::control | caps_lock, DesktopAction::Reload},
        KeyCase{"CtrlShiftR", 'R', mod::control | mod::shift, DesktopAction::Reload},
        KeyCase{"RefreshKey", key::browser_refresh, 0, DesktopAction::Reload},
        KeyCase{"AltLeft", key::left, mod::alt, DesktopAction::Back},
        KeyCase{"AltKeypadLeftWithNumLock", key::kp_left, mod::alt | num_lock, DesktopAction::Back},
        KeyCase{"AltRight", key::right, mod::alt, DesktopAction::Forward},
        KeyCase{"BackKey", key::browser_back, 0, DesktopAction::Back},
        KeyCase{"ForwardKey", key::browser_forward, 0, DesktopAction::Forward},
        KeyCase{"CtrlP", 'p', mod::control, DesktopAction::Print},
        KeyCase{"CtrlF", 'f', mod::control, DesktopAction::Find},
        KeyCase{"CtrlFWhileAButtonIsHeld", 'f', mod::control | button1, DesktopAction::Find},
        // Keys that keep no desktop meaning.
        KeyCase{"PlainR", 'r', 0, std::nullopt}, KeyCase{"PlainLeft", key::left, 0, std::nullopt},
        KeyCase{"CtrlLeft", key::left, mod::control, std::nullopt},
        KeyCase{"AltShiftLeft", key::left, mod::alt | mod::shift, std::nullopt},
        KeyCase{"CtrlAltR", 'r', mod::control | mod::alt, std::nullopt},
        KeyCase{"SuperR", 'r', mod::super, std::nullopt},
        KeyCase{"CtrlShiftP", 'P', mod::control | mod::shift, std::nullopt},
        KeyCase{"ZoomIn", '+', mod::control, std::nullopt},
        KeyCase{"ZoomInOnEquals", '=', mod::control, std::nullopt},
        KeyCase{"ZoomOut", '-', mod::control, std::nullopt},
        KeyCase{"ZoomReset", '0', mod::control, std::nullopt},
        KeyCase{"DeveloperToolsF12", 0xffc9, 0, std::nullopt},
        KeyCase{"DeveloperToolsCtrlShiftI", 'I', mod::control | mod::shift, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
