#pragma once

// What the Win32 shell asks of the system about versions and appearance, behind one interface so
// that tests can stand in for a given Windows build or record what the shell applies. The shell
// reads it through system(); set_system() replaces it (before any window exists).

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "shell/win32/theme_rules.hpp"

namespace shell::win32 {

class System {
public:
    virtual ~System() = default;
    // The version the system reports (RtlGetVersion, which no compatibility shim changes).
    virtual WindowsVersion version() = 0;
    // HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize "AppsUseLightTheme" as a
    // 32-bit number, or none when it cannot be read.
    virtual std::optional<std::uint32_t> apps_use_light_theme() = 0;
    // The system's own query whether applications should use dark mode (uxtheme).
    virtual bool should_apps_use_dark_mode() = 0;
    virtual bool high_contrast() = 0;
    // Lets the window use the system's dark-mode drawing (uxtheme), where the system has it.
    virtual void allow_dark_mode_for_window(HWND window) = 0;
    // DwmSetWindowAttribute with a 32-bit value; false when the system refused it.
    virtual bool set_window_attribute(HWND window, DWORD attribute, std::uint32_t value) = 0;
};

System& system();
void set_system(std::unique_ptr<System> replacement);

// The real system's answers.
std::unique_ptr<System> make_real_system();

}  // namespace shell::win32
