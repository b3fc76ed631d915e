#pragma once

// One entry of the configuration's window list: everything the shell needs to create a window
// and its web view. Field names are the record's own keys, in the record's order.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "url/url.hpp"

namespace shell {

enum class Theme { Light, Dark };

// A page address: an application-relative path, an external URL or a custom-scheme URL.
struct WebviewUrl {
    enum class Kind { App, External, CustomProtocol };
    Kind kind = Kind::App;
    std::string value;  // the path for App, the URL text otherwise

    static WebviewUrl app(std::string path) { return {Kind::App, std::move(path)}; }
    static WebviewUrl external(std::string url) { return {Kind::External, std::move(url)}; }
};

// preventOverflow: on/off, or a margin kept free at the monitor's edges.
struct PreventOverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

enum class TitleBarStyle { Visible, Transparent, Overlay };

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};

enum class WindowEffect {
    AppearanceBased,
    Light,
    Dark,
    MediumLight,
    UltraDark,
    Titlebar,
    Selection,
    Menu,
    Popover,
    Sidebar,
    HeaderView,
    Sheet,
    WindowBackground,
    HudWindow,
    FullScreenUI,
    Tooltip,
    ContentBackground,
    UnderWindowBackground,
    UnderPageBackground,
    Mica,
    MicaDark,
    MicaLight,
    Tabbed,
    TabbedDark,
    TabbedLight,
    Blur,
    Acrylic,
};
enum class WindowEffectState { FollowsWindowActiveState, Active, Inactive };

struct WindowEffects {
    std::vector<WindowEffect> effects;
    std::optional<WindowEffectState> state;
    std::optional<double> radius;
    std::optional<Color> color;
};

enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct WindowRecord {
    std::string label = "main";                                       // 1
    bool create = true;                                               // 2
    WebviewUrl url = WebviewUrl::app("index.html");                   // 3
    std::optional<std::string> userAgent;                             // 4
    bool dragDropEnabled = true;                                      // 5
    bool center = false;                                              // 6
    std::optional<double> x;                                          // 7
    std::optional<double> y;                                          // 8
    double width = 800.0;                                             // 9
    double height = 600.0;                                            // 10
    std::optional<double> minWidth;                                   // 11
    std::optional<double> minHeight;                                  // 12
    std::optional<double> maxWidth;                                   // 13
    std::optional<double> maxHeight;                                  // 14
    std::optional<PreventOverflow> preventOverflow;                   // 15
    bool resizable = true;                                            // 16
    bool maximizable = true;                                          // 17
    bool minimizable = true;                                          // 18
    bool closable = true;                                             // 19
    std::string title;                                                // 20
    bool fullscreen = false;                                          // 21
    bool focus = true;                                                // 22
    bool focusable = true;                                            // 23
    bool transparent = false;                                         // 24
    bool maximized = false;                                           // 25
    bool visible = true;                                              // 26
    bool decorations = true;                                          // 27
    bool alwaysOnBottom = false;                                      // 28
    bool alwaysOnTop = false;                                         // 29
    bool visibleOnAllWorkspaces = false;                              // 30
    bool contentProtected = false;                                    // 31
    bool skipTaskbar = false;                                         // 32
    std::optional<std::string> windowClassname;                       // 33
    std::optional<Theme> theme;                                       // 34
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;             // 35
    std::optional<LogicalPosition> trafficLightPosition;              // 36
    bool hiddenTitle = false;                                         // 37
    bool acceptFirstMouse = false;                                    // 38
    std::optional<std::string> tabbingIdentifier;                     // 39
    std::optional<std::string> additionalBrowserArgs;                 // 40
    bool shadow = true;                                               // 41
    std::optional<WindowEffects> windowEffects;                       // 42
    bool incognito = false;                                           // 43
    std::optional<std::string> parent;                                // 44
    std::optional<url::URL> proxyUrl;                                 // 45
    bool zoomHotkeysEnabled = false;                                  // 46
    bool browserExtensionsEnabled = false;                            // 47
    bool useHttpsScheme = false;                                      // 48
    std::optional<bool> devtools;                                     // 49
    std::optional<Color> backgroundColor;                             // 50
    std::optional<BackgroundThrottling> backgroundThrottling;         // 51
    bool javascriptDisabled = false;                                  // 52
    bool allowLinkPreview = true;                                     // 53
    bool disableInputAccessoryView = false;                           // 54
    std::optional<std::filesystem::path> dataDirectory;               // 55
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;  // 56
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;          // 57
    std::optional<std::string> activityName;                          // 58
    std::optional<std::string> createdByActivityName;                 // 59
    std::optional<std::string> requestedBySceneIdentifier;            // 60
    bool generalAutofillEnabled = true;                               // 61
};

}  // namespace shell
