#pragma once

// The GTK top-level window made from a window record (backend only).

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "glib/signal_connection.hpp"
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

// A top-level window and the handler it keeps on itself.
struct NativeWindow {
    GtkWindow* window = nullptr;  // owned by GTK as a top-level
    // Applies the record's frame functions once the window is realised (when any is off).
    glib::SignalConnection frame_functions;
};

// Creates the window, not yet shown, with the record's native settings: title, logical inner
// size clamped to its limits, the minimum size as geometry hints (held by the window manager at
// every scale), the frame flags, the icon. No position is set: the window manager places it.
base::Result<NativeWindow> create_native_window(const WindowRecord& record,
                                                const NativeWindowIcon& icon);

// Shows the window as the record asks: with focus when it is to take focus, without otherwise.
void show_native_window(GtkWindow* window, const WindowRecord& record);

// Turns drags that come from outside the program (another application's files or text) into
// reports for as long as the window lives, over the window and over the engine's view inside it;
// the page sees nothing of them. Drags that start in the program's own pages (a page's
// draggable elements) stay the engine's, so they reach the page's drop zones as in a browser.
// The paths are known once the data arrives, which is asked for when a drag enters: an enter
// report carries none, the drop report carries them.
class DropTarget {
public:
    DropTarget(GtkWindow* window, GtkWidget* engine_view,
               std::function<void(const DropReport&)> report);
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

private:
    static gboolean on_drag_motion_cb(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                      guint time, gpointer data);
    static void on_drag_leave_cb(GtkWidget* widget, GdkDragContext* context, guint time,
                                 gpointer data);
    static gboolean on_drag_drop_cb(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                    guint time, gpointer data);
    static void on_drag_data_received_cb(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                         GtkSelectionData* selection, guint info, guint time,
                                         gpointer data);

    // Whether a drag is the program's own: GTK knows its source widget only then.
    static bool from_this_program(GdkDragContext* context);

    void on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time);
    void on_drag_leave();
    void on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time);

    std::function<void(const DropReport&)> m_report;
    bool m_inside = false;
    std::vector<std::string> m_paths;
    std::vector<glib::SignalConnection> m_handlers;
};

// A focus request: a visible window that is not minimised and not already in front is asked
// to the front; any other window is left alone.
void request_focus(GtkWindow* window);

}  // namespace shell
