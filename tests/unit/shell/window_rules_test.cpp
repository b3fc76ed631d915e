/*
 * Checks the plain arithmetic and precedence rules for windows: logical to device pixels, the
 * initial size within its limits, and which theme wins.
 */
#include <gtest/gtest.h>

#include "shell/theme.hpp"
#include "shell/window_geometry.hpp"

namespace {

using shell::Theme;

TEST(WindowGeometry, LogicalTimesScaleRoundedAndClamped) {
    EXPECT_EQ(shell::to_device({1440, 900}, 1.0), (shell::DeviceSize{1440, 900}));
    EXPECT_EQ(shell::to_device({1440, 900}, 1.5), (shell::DeviceSize{2160, 1350}));
    EXPECT_EQ(shell::to_device({1440, 900}, 2.0), (shell::DeviceSize{2880, 1800}));
    EXPECT_EQ(shell::to_device({1024, 680}, 1.25), (shell::DeviceSize{1280, 850}));
    EXPECT_EQ(shell::to_device(0.5, 1.0), 1u);  // rounds half away from zero
    EXPECT_EQ(shell::to_device(-5, 1.0), 0u);
    // The product is far beyond 32 bits, so it has to be clamped before the conversion: casting an
    // out-of-range double to an integer is undefined.
    EXPECT_EQ(shell::to_device(1e300, 2.0), 4294967295u);
}

// Each limit works alone: width 800 rises to 1024 and height 2000 drops to 1000, with the other
// two limits left unset.
TEST(WindowGeometry, InitialSizeIsClampedToTheLimits) {
    shell::WindowRecord record;
    record.width = 800;
    record.height = 2000;
    record.minWidth = 1024;
    record.maxHeight = 1000;
    auto size = shell::initial_inner_size(record);
    EXPECT_EQ(size.width, 1024);
    EXPECT_EQ(size.height, 1000);
}

TEST(Theme, ExplicitThemesWinThenTheSystemWithHighContrastLight) {
    // The flags are dark, then high contrast. High contrast turns a dark system light, but not an
    // explicitly chosen dark theme.
    shell::SystemAppearance dark{true, false}, dark_contrast{true, true}, light{false, false};
    EXPECT_EQ(shell::effective_theme(std::nullopt, std::nullopt, light), Theme::Light);
    EXPECT_EQ(shell::effective_theme(std::nullopt, std::nullopt, dark), Theme::Dark);
    EXPECT_EQ(shell::effective_theme(std::nullopt, std::nullopt, dark_contrast), Theme::Light);
    EXPECT_EQ(shell::effective_theme(Theme::Dark, std::nullopt, light), Theme::Dark);
    EXPECT_EQ(shell::effective_theme(Theme::Light, Theme::Dark, dark), Theme::Light);
    EXPECT_EQ(shell::effective_theme(std::nullopt, Theme::Dark, dark_contrast), Theme::Dark);
}

}  // namespace
