/*
 * Makes a GTK top-level from a window record, shows it, brings it to the front on request, and
 * turns drags from outside into reports. The window is created hidden so that the caller can place
 * the web view and connect its handlers before show_native_window(). DropTarget listens on both
 * the window and the engine's view, which share one m_inside flag and one path list. The first
 * motion of a drag asks for its data, the data handler fills m_paths, and the drop hands them on.
 */
#include "shell/gtk/native_window.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "shell/texts.hpp"
#include "shell/window_geometry.hpp"

namespace shell {
namespace {

// Starts from the full list and clears what the record forbids: with resizable and closable off,
// move, minimise and maximise remain. The bits are listed singly because GDK_FUNC_ALL would turn
// the meaning of the others round, into functions to remove.
int wm_functions(const WindowRecord& record) {
    int functions =
        GDK_FUNC_MOVE | GDK_FUNC_RESIZE | GDK_FUNC_MINIMIZE | GDK_FUNC_MAXIMIZE | GDK_FUNC_CLOSE;
    if (!record.resizable) functions &= ~GDK_FUNC_RESIZE;
    if (!record.minimizable) functions &= ~GDK_FUNC_MINIMIZE;
    if (!record.maximizable) functions &= ~GDK_FUNC_MAXIMIZE;
    if (!record.closable) functions &= ~GDK_FUNC_CLOSE;
    return functions;
}

// GTK's own realize handler runs before this one, so the GdkWindow exists by now. The mask travels
// inside the data pointer itself, so there is nothing to free.
void on_realize_cb(GtkWidget* widget, gpointer data) {
    if (GdkWindow* gdk = gtk_widget_get_window(widget))
        gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GPOINTER_TO_INT(data)));
}

}  // namespace

base::Result<NativeWindow> create_native_window(const WindowRecord& record,
                                                const NativeWindowIcon& icon) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget) return base::unexpected(std::string(texts::k_window_not_created));
    NativeWindow native;
    native.window = GTK_WINDOW(widget);
    GtkWindow* window = native.window;

    gtk_window_set_title(window, record.title.c_str());

    // GTK sizes are logical: the window keeps its logical size at every scale factor.
    LogicalSize size = initial_inner_size(record);
    gtk_window_set_default_size(window, static_cast<int>(std::lround(size.width)),
                                static_cast<int>(std::lround(size.height)));

    GdkGeometry geometry{};
    // Both limits are gathered for a single call, since a second call to set geometry hints would
    // replace the first.
    int hints = 0;
    // One flag covers both axes, so a missing limit needs a neutral value: a minimum width of
    // 400.4 alone gives 400 by 0.
    if (record.minWidth || record.minHeight) {
        geometry.min_width = record.minWidth ? static_cast<int>(std::lround(*record.minWidth)) : 0;
        geometry.min_height =
            record.minHeight ? static_cast<int>(std::lround(*record.minHeight)) : 0;
        hints |= GDK_HINT_MIN_SIZE;
    }
    // Here 0 would be a real limit, so the open axis gets G_MAXSHORT: a maximum width of 1200
    // alone gives 1200 by 32767.
    if (record.maxWidth || record.maxHeight) {
        geometry.max_width =
            record.maxWidth ? static_cast<int>(std::lround(*record.maxWidth)) : G_MAXSHORT;
        geometry.max_height =
            record.maxHeight ? static_cast<int>(std::lround(*record.maxHeight)) : G_MAXSHORT;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));

    gtk_window_set_resizable(window, record.resizable);
    gtk_window_set_decorated(window, record.decorations);
    gtk_window_set_deletable(window, record.closable);
    gtk_window_set_skip_taskbar_hint(window, record.skipTaskbar);
    gtk_window_set_skip_pager_hint(window, record.skipTaskbar);
    gtk_window_set_keep_above(window, record.alwaysOnTop);
    gtk_window_set_keep_below(window, record.alwaysOnBottom);
    gtk_window_set_accept_focus(window, record.focusable);
    // Concerns only the moment the window appears, while accept_focus above decides whether it may
    // take the keyboard at all.
    gtk_window_set_focus_on_map(window, record.focus);
    // GTK remembers these states for a window not yet shown and applies them when it appears.
    if (record.visibleOnAllWorkspaces) gtk_window_stick(window);
    if (record.maximized) gtk_window_maximize(window);
    if (record.fullscreen) gtk_window_fullscreen(window);
    if (record.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // The caller has to keep frame_functions until the window is realised, or the handler may be
    // gone before it has run.
    if (!record.minimizable || !record.maximizable || !record.closable || !record.resizable) {
        // The frame's buttons follow the window manager functions, which exist once realised.
        native.frame_functions = glib::SignalConnection(
            widget, g_signal_connect(widget, "realize", G_CALLBACK(on_realize_cb),
                                     GINT_TO_POINTER(wm_functions(record))));
    }

    // Four bytes per pixel: a 32 by 32 icon must have 4096. The cast makes the product a size_t,
    // and the width test turns away an absent icon, where 0 equals 0.
    if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 &&
        icon.width > 0) {
        // The pixbuf reads the embedded bytes in place; they live as long as the program.
        g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        // The window takes its own reference, so the local one may go at the end of the block.
        gtk_window_set_icon(window, pixbuf);
    }
    return native;
}

void show_native_window(GtkWindow* window, const WindowRecord& record) {
    if (!record.visible) return;
    // Presenting also shows a hidden window. In the other case focus_on_map was already turned off
    // at creation, so that showing it does not ask for the keyboard.
    if (record.focus)
        gtk_window_present(window);
    else
        gtk_widget_show(GTK_WIDGET(window));
}

namespace {

// Data without URIs gives a null list and so no paths. A URI that names no local file is skipped,
// and escapes are decoded, so %20 becomes a space.
std::vector<std::string> paths_from(GtkSelectionData* data) {
    std::vector<std::string> paths;
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri && *uri; ++uri) {
        g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path) paths.emplace_back(path);
    }
    return paths;
}

// GTK reports logical pixels and a whole-number scale: 150 at scale 2 becomes 300.
int device(GtkWidget* widget, int logical) {
    return logical * gtk_widget_get_scale_factor(widget);
}

}  // namespace

DropTarget::DropTarget(GtkWindow* window, GtkWidget* engine_view,
                       std::function<void(const DropReport&)> report)
    : m_report(std::move(report)) {
    GtkWidget* widget = GTK_WIDGET(window);
    // With no default behaviour chosen, GTK leaves the work to the handlers below: they must ask
    // for the data, answer each motion with a status and finish the drop.
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(widget);
    // The engine's view stays a drop site of its own (for the page's own drags); these
    // handlers run before the engine's and take every drag from outside away from it.
    for (GtkWidget* target : {widget, engine_view}) {
        if (!target) continue;
        auto connect = [this, target](const char* signal, GCallback callback) {
            m_handlers.emplace_back(target, g_signal_connect(target, signal, callback, this));
        };
        connect("drag-motion", G_CALLBACK(on_drag_motion_cb));
        connect("drag-leave", G_CALLBACK(on_drag_leave_cb));
        connect("drag-drop", G_CALLBACK(on_drag_drop_cb));
        connect("drag-data-received", G_CALLBACK(on_drag_data_received_cb));
    }
}

bool DropTarget::from_this_program(GdkDragContext* context) {
    return gtk_drag_get_source_widget(context) != nullptr;
}

gboolean DropTarget::on_drag_motion_cb(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                       guint time, gpointer data) {
    // FALSE lets the signal go on to the engine's handler; TRUE below ends it here.
    if (from_this_program(context)) return FALSE;  // the engine's own drag
    static_cast<DropTarget*>(data)->on_drag_motion(widget, context, x, y, time);
    return TRUE;
}

void DropTarget::on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                guint time) {
    // GTK 3 has no signal for a drag entering, so the first motion while m_inside is false stands
    // for it.
    if (!m_inside) {
        m_inside = true;
        // The paths are only known once the data arrives; ask for them now.
        GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
        gtk_drag_get_data(widget, context, uri_list, time);
        m_report({DropReport::Kind::Enter, {}, device(widget, x), device(widget, y)});
    } else {
        m_report({DropReport::Kind::Over, {}, device(widget, x), device(widget, y)});
    }
    // The source learns from this answer that a drop would be accepted here, so it is sent on
    // every motion.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
}

void DropTarget::on_drag_leave_cb(GtkWidget* widget, GdkDragContext* context, guint,
                                  gpointer data) {
    if (from_this_program(context)) return;
    static_cast<DropTarget*>(data)->on_drag_leave();
    // This signal has no return value to stop it with, so the emission is ended by name to keep it
    // from the engine; on_drag_data_received_cb does the same.
    g_signal_stop_emission_by_name(widget, "drag-leave");
}

void DropTarget::on_drag_leave() {
    if (!m_inside) return;
    // m_paths is left alone on purpose: GTK also emits drag-leave just before drag-drop, and the
    // drop still needs the paths. A drop is therefore reported as Leave, then Drop.
    m_inside = false;
    m_report({DropReport::Kind::Leave, {}, 0, 0});
}

gboolean DropTarget::on_drag_drop_cb(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                     guint time, gpointer data) {
    if (from_this_program(context)) return FALSE;
    static_cast<DropTarget*>(data)->on_drag_drop(widget, context, x, y, time);
    return TRUE;
}

void DropTarget::on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y,
                              guint time) {
    m_inside = false;
    // The report holds its own copy of the paths, so the list can be cleared for the next drag. If
    // the data has not arrived yet, the copy is empty.
    m_report({DropReport::Kind::Drop, m_paths, device(widget, x), device(widget, y)});
    m_paths.clear();
    // Success is TRUE and delete is FALSE: the source is told that the drop worked and that it
    // keeps its data.
    gtk_drag_finish(context, TRUE, FALSE, time);
}

void DropTarget::on_drag_data_received_cb(GtkWidget* widget, GdkDragContext* context, int, int,
                                          GtkSelectionData* selection, guint, guint,
                                          gpointer data) {
    if (from_this_program(context)) return;
    static_cast<DropTarget*>(data)->m_paths = paths_from(selection);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
}

// The tests come first because presenting would show a hidden window and restore a minimised one.
// A window not yet realised has no GdkWindow and so no minimised state to check.
void request_focus(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    if (!gtk_widget_get_visible(widget)) return;
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) return;
    if (gtk_window_is_active(window)) return;
    gtk_window_present(window);
}

}  // namespace shell
