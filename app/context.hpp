#pragma once

// The application context: built once at start-up from compiled-in data, read-only afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/config.hpp"
#include "app/semver.hpp"
#include "base/result.hpp"
#include "bridge/access_table.hpp"
#include "shell/asset_table.hpp"
#include "url/url.hpp"

namespace app {

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// An RGBA image used as it is stored: 4 bytes a pixel, rows top to bottom.
struct RgbaImage {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    std::optional<url::URL> frontend_location;  // the parsed build setting
    RgbaImage default_window_icon;
    bridge::AccessTable access_table;
    shell::AssetTable assets;
};

// The compiled-in configuration values.
AppConfig compiled_config();

// Builds a context from a configuration: parses the version and the front-end location.
base::Result<AppContext> build_context_from(AppConfig config);

// The one function the program uses: the compiled-in context.
base::Result<AppContext> build_context();

}  // namespace app
