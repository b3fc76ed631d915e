/*
 * Answers questions about version and appearance with live Win32 calls, and owns the one System
 * object that the shell uses. That object is built on first use and lives in a function-local
 * static. Replacing it destroys the previous one, so a reference taken from system() must not be
 * kept across set_system(). Failed queries turn into plain values instead of errors.
 */
#include "shell/win32/system.hpp"

#include <dwmapi.h>

#include "shell/win32/system_function.hpp"

namespace shell::win32 {
namespace {

class RealSystem final : public System {
public:
    WindowsVersion version() override {
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
        auto rtl_get_version = system_function<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        // RtlGetVersion returns 0 on success. On failure the version is 0.0.0, for which
        // supports_dark_mode() and takes_suggested_rect() both answer no.
        if (!rtl_get_version || rtl_get_version(&info) != 0) return {};
        return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
    }

    std::optional<std::uint32_t> apps_use_light_theme() override {
        DWORD value = 0;
        DWORD size = sizeof value;
        // The flag accepts only a DWORD, so a value of another type counts as unreadable and
        // leaves the choice to system_theme()'s fallback query.
        LSTATUS status = RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
        if (status != ERROR_SUCCESS) return std::nullopt;
        return value;
    }

    bool should_apps_use_dark_mode() override {
        using ShouldAppsUseDarkModeFn = BOOLEAN(WINAPI*)();
        // Looked up once, and a null result is kept as well. MAKEINTRESOURCEA passes the ordinal
        // in place of a name.
        static auto fn =
            system_function<ShouldAppsUseDarkModeFn>(L"uxtheme.dll", MAKEINTRESOURCEA(132));
        return fn && fn();
    }

    bool high_contrast() override {
        HIGHCONTRASTW contrast{};
        contrast.cbSize = sizeof contrast;
        if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0))
            return false;
        return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    }

    void allow_dark_mode_for_window(HWND window) override {
        using AllowDarkModeForWindowFn = BOOL(WINAPI*)(HWND, BOOL);
        static auto fn =
            system_function<AllowDarkModeForWindowFn>(L"uxtheme.dll", MAKEINTRESOURCEA(133));
        if (fn) fn(window, TRUE);
    }

    bool set_window_attribute(HWND window, DWORD attribute, std::uint32_t value) override {
        // BOOL is 32 bits wide, so the size passed on is 4 bytes.
        BOOL flag = value;
        return SUCCEEDED(DwmSetWindowAttribute(window, attribute, &flag, sizeof flag));
    }
};

std::unique_ptr<System>& current() {
    static std::unique_ptr<System> instance = make_real_system();
    return instance;
}

}  // namespace

std::unique_ptr<System> make_real_system() {
    return std::make_unique<RealSystem>();
}

System& system() {
    return *current();
}

void set_system(std::unique_ptr<System> replacement) {
    current() = std::move(replacement);
}

}  // namespace shell::win32
