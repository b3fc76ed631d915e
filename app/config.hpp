#pragma once

// The application configuration: everything that makes this program this product, compiled in.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/window_record.hpp"

namespace app {

enum class IsolationPattern { Brownfield };

struct AppSettings {
    std::vector<shell::WindowRecord> windows;
    bool freeze_prototype = false;
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    bool with_global_api = false;
    IsolationPattern pattern = IsolationPattern::Brownfield;
    bool tray_icon = false;
    bool app_menu = false;
};

struct BuildSettings {
    // The front-end location: an absolute URL, parsed when the context is built.
    std::optional<std::string> frontend_location;
};

// How the web engine is installed. Only a fixed runtime folder would matter at run time.
struct WebviewInstallMode {
    enum class Kind {
        DownloadBootstrapper,
        EmbedBootstrapper,
        OfflineInstaller,
        FixedRuntime,
        Skip
    };
    Kind kind = Kind::DownloadBootstrapper;
    std::filesystem::path fixed_runtime_folder;  // only for FixedRuntime
};

struct BundleSettings {
    WebviewInstallMode webview_install_mode;
    std::vector<std::string> icons;
};

struct AppConfig {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    std::map<std::string, std::string> plugins;  // name -> JSON text
};

}  // namespace app
