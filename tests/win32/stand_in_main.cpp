// The program as the Windows tests run it: the stand-in engine in place of WebView2, and the
// system's version and dark-mode attribute behind a test seam.
//
// VANTREL_TEST_WINDOWS_BUILD=<build> makes the shell see Windows 10.0 of that build; every
// dark-mode attribute the shell then applies is written to standard error as
// "dwm-attribute <number> <value>". Without it the real system answers.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/application.hpp"
#include "app/context.hpp"
#include "shell/win32/engine.hpp"
#include "shell/win32/stand_in_engine.hpp"
#include "shell/win32/system.hpp"

namespace {

class RecordingSystem final : public shell::win32::System {
public:
    RecordingSystem(std::unique_ptr<shell::win32::System> real, std::uint32_t build)
        : m_real(std::move(real)), m_build(build) {}

    shell::win32::WindowsVersion version() override { return {10, 0, m_build}; }
    std::optional<std::uint32_t> apps_use_light_theme() override {
        return m_real->apps_use_light_theme();
    }
    bool should_apps_use_dark_mode() override { return m_real->should_apps_use_dark_mode(); }
    bool high_contrast() override { return m_real->high_contrast(); }
    void allow_dark_mode_for_window(HWND window) override {
        m_real->allow_dark_mode_for_window(window);
    }
    bool set_window_attribute(HWND window, DWORD attribute, std::uint32_t value) override {
        std::string line =
            "dwm-attribute " + std::to_string(attribute) + " " + std::to_string(value) + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        return m_real->set_window_attribute(window, attribute, value);
    }

private:
    std::unique_ptr<shell::win32::System> m_real;
    std::uint32_t m_build;
};

}  // namespace

int main() {
    shell::win32::use_engine(shell::win32::make_stand_in_engine());
    if (const char* build = std::getenv("VANTREL_TEST_WINDOWS_BUILD"); build && *build) {
        shell::win32::set_system(std::make_unique<RecordingSystem>(
            shell::win32::make_real_system(),
            static_cast<std::uint32_t>(std::strtoul(build, nullptr, 10))));
    }
    return app::run_program(app::build_context);
}
