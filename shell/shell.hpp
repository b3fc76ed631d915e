#pragma once

// The window shell: the run loop, the windows and their web views. Nothing in this header names a
// platform type, so the application layer stays free of them. Two backends implement it: GTK with
// WebKitGTK (shell/gtk/shell.cpp) and Win32 with a web-view engine behind shell/win32/engine.hpp
// (shell/win32/shell.cpp); a build links one of them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/asset_table.hpp"
#include "shell/theme.hpp"
#include "shell/window_record.hpp"
#include "url/url.hpp"

namespace bridge {
class Dispatcher;
}

namespace shell {

// What the web views need from the page bridge.
struct BridgeServices {
    bridge::Dispatcher* dispatcher = nullptr;
    std::string transport_script;           // rendered once per run
    std::vector<std::string> family_names;  // in registration order
    bool freeze_prototype = false;
};

struct ShellConfig {
    std::string identifier;    // desktop id, WM class and data-folder name
    std::string product_name;  // application name
    std::optional<url::URL> frontend_location;
    std::span<const std::uint8_t> icon_rgba;  // 32 by 32 unless given otherwise
    std::uint32_t icon_width = 32;
    std::uint32_t icon_height = 32;
    const AssetTable* assets = nullptr;
    std::optional<Theme> app_theme;
};

// Events the shell raises to the application's handler, in the order they happen.
struct ShellEvent {
    enum class Kind {
        Ready,
        Resized,
        Moved,
        CloseRequested,
        Destroyed,
        Focused,
        Unfocused,
        ScaleFactorChanged,
        ThemeChanged,
        DragEnter,
        DragOver,
        DragDrop,
        DragLeave,
        PageLoadStarted,
        PageLoadFinished,
        ExitRequested,
        Exit,
    };
    Kind kind = Kind::Ready;
    std::string label;  // the window's label, where the event is a window's
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    double scale_factor = 1.0;
    Theme theme = Theme::Light;
    std::vector<std::string> paths;  // dropped or dragged files
    std::string url;                 // page loads
    std::optional<int> exit_code;    // an exit request's code (reported, never used)
};

// A veto the handler may use for close and exit requests. This program never vetoes.
struct Veto {
    bool vetoed = false;
};

class Shell {
public:
    using EventHandler = std::function<void(const ShellEvent&, Veto&)>;

    // Initialises the platform on the calling thread, which becomes the loop's thread. Fails when
    // no display can be opened (GTK), or when no web-view engine was chosen (Win32).
    static base::Result<std::unique_ptr<Shell>> create(ShellConfig config, BridgeServices services);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Runs the loop until it exits; returns the exit code. `setup` runs on the ready event;
    // a failure ends the loop at once with exit_code_fatal (exit_code.hpp) and `setup_failure`
    // set.
    int run(std::function<base::Result<void>()> setup, EventHandler handler);
    const std::optional<std::string>& setup_failure() const;

    // Creates a window and its web view from a record (on the loop's thread). The checks run in
    // this order, the first that fails giving the error: the web-view label is free, the page
    // address resolves, the window label is free, the parent window the record names exists,
    // the browser arguments are valid. Then the native window is made, the web view (with its
    // page scripts) fills it, and both enter the shell's state under the record's label.
    base::Result<void> create_window(const WindowRecord& record);

    // Any thread: queued for the loop in order, waking it.
    void post(std::function<void()> task);
    // Any thread: an exit request (ends the loop with code 0 unless vetoed).
    void request_exit(std::optional<int> code = std::nullopt);

    // A second start of the program while one runs on the same desktop session hands over to
    // the running one (which opens another window) and ends at once: run() then returns 0 at
    // once. Without a session bus every start runs on its own.
    bool handed_over() const;
    // The running program's handler for such a start; it runs on the loop's thread.
    void set_activation_handler(std::function<void()> handler);

    std::size_t window_count() const;
    std::vector<std::string> window_labels() const;
    // Asks for a window to be focused (left alone when hidden, minimised or already in front).
    void focus_window(const std::string& label);

    struct Impl;

private:
    explicit Shell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace shell
