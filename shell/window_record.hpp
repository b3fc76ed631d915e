/*
 * Describes a window as plain data whose defaults already make a complete record: a visible,
 * decorated 800 by 600 window labelled "main" that shows index.html. Optional members keep "not
 * given" apart from a given value, so a reader has to test them before use. The small structs and
 * enums above the record are the value types of its fields and hold no logic beyond two factories
 * for page addresses. The sizes are logical pixels, which initial_inner_size clamps before
 * anything is scaled to the device.
 */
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
    // CustomProtocol has no factory below, so such an address is built by naming the kind and the
    // text directly. Neither factory inspects its string; the kind is what the caller claims.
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

// A default colour is opaque black, because alpha starts at 255 while the other channels start at
// 0.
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
    std::string label = "main";
    bool create = true;
    WebviewUrl url = WebviewUrl::app("index.html");
    std::optional<std::string> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800.0;
    double height = 600.0;
    // Each bound stands alone and an empty one is skipped: with only minWidth at 900, the default
    // width of 800 becomes 900 and the height stays 600.
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    // Three cases to tell apart: empty, a bool that may be false, and a margin. An engaged
    // optional is therefore not the same as "on".
    std::optional<PreventOverflow> preventOverflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname;
    std::optional<Theme> theme;
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    std::optional<LogicalPosition> trafficLightPosition;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = true;
    std::optional<WindowEffects> windowEffects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<url::URL> proxyUrl;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    std::optional<bool> devtools;
    std::optional<Color> backgroundColor;
    std::optional<BackgroundThrottling> backgroundThrottling;
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::filesystem::path> dataDirectory;
    // The array fixes the length at exactly 16 bytes, so a shorter or longer identifier cannot be
    // stored.
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
    std::optional<std::string> activityName;
    std::optional<std::string> createdByActivityName;
    std::optional<std::string> requestedBySceneIdentifier;
    bool generalAutofillEnabled = true;
};

}  // namespace shell
