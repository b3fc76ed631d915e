#pragma once

// The GTK top-level window made from a window record (backend only).

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/window_record.hpp"

namespace shell {

struct NativeWindowIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Drag-and-drop reports from the window's own drop target.
struct DropReport {
    enum class Kind { Enter, Over, Drop, Leave };
    Kind kind = Kind::Enter;
    std::vector<std::string> paths;
    int x = 0;  // device pixels
    int y = 0;
};

// Creates the window, not yet shown, with the record's native settings: title, logical inner
// size clamped to its limits, the minimum size as geometry hints (held by the window manager at
// every scale), the frame flags, the icon. No position is set: the window manager places it.
base::Result<GtkWindow*> create_native_window(const WindowRecord& record,
                                              const NativeWindowIcon& icon);

// Shows the window as the record asks: with focus when it is to take focus, without otherwise.
void show_native_window(GtkWindow* window, const WindowRecord& record);

// Turns drags over the window into reports; the web view inside gets no drops at all.
void install_drop_target(GtkWindow* window, std::function<void(const DropReport&)> report);

// A focus request: a visible window that is not minimised and not already in front is asked
// to the front; any other window is left alone.
void request_focus(GtkWindow* window);

}  // namespace shell
