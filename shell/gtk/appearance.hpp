#pragma once

// The desktop's light or dark preference and its contrast setting, followed live (backend only).
// Read from the XDG desktop portal's org.freedesktop.appearance settings over the session bus;
// with no portal, from GSettings (org.gnome.desktop.interface color-scheme); failing both, light.

#include <functional>
#include <memory>

#include "shell/theme.hpp"

namespace shell {

class Appearance {
public:
    // `changed` runs on the loop's thread whenever the reported appearance changes.
    static std::unique_ptr<Appearance> create(std::function<void()> changed);
    virtual ~Appearance() = default;
    virtual SystemAppearance current() const = 0;
};

}  // namespace shell
