/*
 * Checks the Win32 shell's rules by feeding them plain values and comparing the answers: Windows
 * versions in a parameterised table, then the inputs of the theme choice. The icon test instead
 * goes through real GDI, turning pixels into an HICON and reading them back. The remaining tests
 * cover refused pixel buffers and the exact wording of the missing-engine dialog. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "shell/win32/icon.hpp"
#include "shell/win32/missing_engine_dialog.hpp"
#include "shell/win32/theme_rules.hpp"

namespace {

using shell::Theme;
using shell::win32::WindowsVersion;

// The name serves both as the printed value and as the test name suffix, so GoogleTest needs it
// unique and made of letters, digits or underscores.
struct VersionCase {
    const char* name;
    WindowsVersion version;
    // Empty means the build has no dark mode attribute, and the test then also expects
    // supports_dark_mode to be false.
    std::optional<std::uint32_t> attribute;
    bool suggested_rect;
};

// A failing case names its build, not its bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class ByWindowsVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ByWindowsVersion, DarkModeAttributeAndPlacement) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(shell::win32::dark_mode_attribute(c.version), c.attribute);
    EXPECT_EQ(shell::win32::supports_dark_mode(c.version), c.attribute.has_value());
    EXPECT_EQ(shell::win32::takes_suggested_rect(c.version), c.suggested_rect);
}

// Each change is pinned by the builds on either side of it: 18985 expects 19 and 18986 expects 20,
// while 21999 refuses the suggested rectangle and 22000 takes it.
INSTANTIATE_TEST_SUITE_P(
    Builds, ByWindowsVersion,
    testing::Values(VersionCase{"Windows7", {6, 1, 7601}, std::nullopt, false},
                    VersionCase{"Windows81", {6, 3, 9600}, std::nullopt, false},
                    VersionCase{"Build17134", {10, 0, 17134}, std::nullopt, false},
                    VersionCase{"Build17763", {10, 0, 17763}, 19u, false},
                    VersionCase{"Build18985", {10, 0, 18985}, 19u, false},
                    VersionCase{"Build18986", {10, 0, 18986}, 20u, false},
                    VersionCase{"Build19045", {10, 0, 19045}, 20u, false},
                    VersionCase{"Build21999", {10, 0, 21999}, 20u, false},
                    VersionCase{"Windows11", {10, 0, 22000}, 20u, true},
                    VersionCase{"Windows11Later", {10, 0, 26100}, 20u, true}),
    [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST(SystemTheme, AppsUseLightThemeDecidesThenTheSystemQueryAndHighContrastKeepsLight) {
    // Captured by reference, so the count shows whether system_theme really called the query.
    int asked = 0;
    auto dark_query = [&] {
        ++asked;
        return true;
    };
    EXPECT_EQ(shell::win32::system_theme(0u, dark_query, false), Theme::Dark);
    EXPECT_EQ(shell::win32::system_theme(1u, dark_query, false), Theme::Light);
    // Any non-zero value is light.
    EXPECT_EQ(shell::win32::system_theme(2u, dark_query, false), Theme::Light);
    EXPECT_EQ(asked, 0);  // the query is only the fallback
    EXPECT_EQ(shell::win32::system_theme(std::nullopt, dark_query, false), Theme::Dark);
    EXPECT_EQ(asked, 1);
    // A query that answers false must give light, which proves the fallback's answer is used
    // rather than a fixed dark.
    EXPECT_EQ(shell::win32::system_theme(
                  std::nullopt, [] { return false; }, false),
              Theme::Light);
    // High contrast outranks both sources of a dark answer, the stored value 0 and the query.
    // Whether the query runs in this case is left open, as the count is not checked again.
    EXPECT_EQ(shell::win32::system_theme(0u, dark_query, true), Theme::Light);
    EXPECT_EQ(shell::win32::system_theme(std::nullopt, dark_query, true), Theme::Light);
}

TEST(WindowIcon, KeepsEveryPixelAndItsAlpha) {
    // A pattern in which every channel differs, with fully transparent, half and opaque pixels.
    std::vector<std::uint8_t> rgba(32 * 32 * 4);
    for (std::size_t i = 0; i < 32 * 32; ++i) {
        // The casts wrap modulo 256: pixel 100 gets red 100, green 300 - 256 = 44, blue 155 and
        // alpha 128.
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(i);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(i * 3);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(255 - i);
        // Transparent pixels keep their colour, so multiplying colour by alpha would be caught:
        // pixel 3 has alpha 0 but red 3, green 9 and blue 252.
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255);
    }
    HICON icon = shell::win32::icon_from_rgba(rgba, 32, 32);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo creates copies of both bitmaps, which the caller must delete separately from the
    // icon.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = 32;
    // A negative height asks for top-down rows, the order of rgba; a positive one would put the
    // bottom row first.
    header.bmiHeader.biHeight = -32;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(32 * 32 * 4);
    HDC dc = GetDC(nullptr);
    int rows = GetDIBits(dc, info.hbmColor, 0, 32, bgra.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    // Checked after the handles are released, because a failed ASSERT leaves the function at once.
    ASSERT_EQ(rows, 32);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // GDI stores blue first, so bytes 0 and 2 trade places while green and alpha stay put.
        ASSERT_EQ(bgra[i + 0], rgba[i + 2]) << "pixel " << i / 4;
        ASSERT_EQ(bgra[i + 1], rgba[i + 1]) << "pixel " << i / 4;
        ASSERT_EQ(bgra[i + 2], rgba[i + 0]) << "pixel " << i / 4;
        ASSERT_EQ(bgra[i + 3], rgba[i + 3]) << "pixel " << i / 4;
    }
}

TEST(WindowIcon, RefusesPixelsThatDoNotFillTheSize) {
    // One pixel short: 4092 bytes where 32 x 32 needs 4096.
    std::vector<std::uint8_t> short_of_one(32 * 32 * 4 - 4);
    EXPECT_EQ(shell::win32::icon_from_rgba(short_of_one, 32, 32), nullptr);
    // Zero bytes do match 0 x 0 x 4, so a length comparison alone would let this through; an empty
    // size must be refused as such.
    EXPECT_EQ(shell::win32::icon_from_rgba({}, 0, 0), nullptr);
}

TEST(MissingEngineDialog, TextLineByLineWithTheLinkShowingItsTarget) {
    // The address appears twice, as link target and as visible text, and both must change
    // together.
    EXPECT_EQ(shell::win32::missing_engine_text(),
              L"Could not find the WebView2 Runtime.\n"
              L"\n"
              L"Make sure it is installed or download it from "
              L"<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
              L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n"
              L"\n"
              L"You may have it installed on another user account, but it is not available for "
              L"this one.\n");
}

}  // namespace
