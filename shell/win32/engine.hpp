#pragma once

// The web-view engine as the Win32 shell sees it. The shell owns the native window, the web
// view's container (a child window of the shell's own class), the data folder, the argument
// string, the scripts and the scheme filters; an Engine turns them into a live view inside the
// container. Two implement it: the WebView2 binding (shell/win32/webview2_engine.hpp; it needs
// the engine's SDK, see the README) and the stand-in engine that the Windows tests run with
// (shell/win32/stand_in_engine.hpp).

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/http.hpp"
#include "bridge/js/page_scripts.hpp"
#include "shell/window_record.hpp"

namespace shell::win32 {

// What a view is created with, from the web-view half of the window record.
struct EngineViewSettings {
    std::string label;
    std::string url;  // the resolved page address, opened once scripts and schemes are in place
    std::optional<std::filesystem::path> data_folder;  // none: the engine chooses
    std::string browser_arguments;
    std::optional<std::string> language;  // the user's interface language as a locale name
    std::optional<std::string> user_agent;
    std::optional<Theme> color_scheme;  // set only when the record names a theme
    std::optional<Color> background;
    bool transparent = false;
    bool incognito = false;
    bool zoom_hotkeys = false;
    bool scripts_enabled = true;
    bool general_autofill = true;
    bool shell_handles_drops = true;  // the engine's own external drop handling is off then
    bool visible = true;
    bool focused = true;
    // At document creation, before the page's own scripts, in this order.
    std::vector<bridge::UserScript> scripts;
    // Request URL prefixes ("http://ipc.localhost/*") whose requests go to on_scheme_request.
    std::vector<std::string> scheme_filters;
};

// What the view reports back, on the run-loop thread.
struct EngineViewHooks {
    // A request under one of the scheme filters; respond may be called later, once.
    std::function<void(bridge::HttpRequest request,
                       std::function<void(bridge::HttpResponse)> respond)>
        on_scheme_request;
    // A text the page posted through the post-message shim, with the page's current URL.
    std::function<void(std::string page_url, std::string text)> on_web_message;
    // A top-level navigation about to start; false cancels it.
    std::function<bool(const std::string& url)> on_navigation_starting;
    std::function<void(const std::string& url)> on_load_started;
    std::function<void(const std::string& url)> on_load_finished;
    // The page closed itself (window.close()).
    std::function<void()> on_page_closed;
};

class EngineView {
public:
    virtual ~EngineView() = default;
    virtual void navigate(const std::string& url) = 0;
    virtual void evaluate_script(const std::string& script) = 0;
    virtual void set_bounds(const RECT& bounds) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void move_focus() = 0;
    virtual void parent_moved() = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string_view name() const = 0;
    // Asked once, when the run loop is set up: whether an engine is installed and usable by
    // this user.
    virtual bool available() = 0;
    // Creates the view inside `container`. May run a nested message loop while the engine
    // completes; fails with the engine's error.
    virtual base::Result<std::unique_ptr<EngineView>> create_view(
        HWND container, const EngineViewSettings& settings, EngineViewHooks hooks) = 0;
};

// The engine's loader, WebView2Loader.dll, can be loaded by this process (from the program's
// folder or the system's search path). Both engines ask this first.
bool engine_loader_loadable();

// The engine the shell creates its views with; set before Shell::create.
void use_engine(std::unique_ptr<Engine> engine);
Engine* current_engine();

}  // namespace shell::win32
