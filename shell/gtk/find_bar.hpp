#pragma once

// A small find bar over the page (Ctrl+F): the text is searched as it is typed, Return and
// Ctrl+G go to the next match, Shift+Return and Ctrl+Shift+G to the one before, Escape or the
// close button end the search and give the keyboard back to the page. The engine's find
// controller highlights and scrolls to the matches.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "glib/signal_connection.hpp"

namespace shell {

class FindBar {
public:
    explicit FindBar(WebKitWebView* view);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // The bar, to be placed over the view (hidden until opened).
    GtkWidget* widget() const { return m_bar; }

    void open();
    void close();

private:
    static void on_search_changed_cb(GtkSearchEntry* entry, gpointer data);
    static void on_activate_cb(GtkEntry* entry, gpointer data);
    static void on_next_cb(GtkSearchEntry* entry, gpointer data);
    static void on_previous_cb(GtkSearchEntry* entry, gpointer data);
    static void on_stop_cb(GtkSearchEntry* entry, gpointer data);
    static void on_close_clicked_cb(GtkButton* button, gpointer data);
    static gboolean on_entry_key_cb(GtkWidget* entry, GdkEventKey* event, gpointer data);
    static void on_found_cb(WebKitFindController* controller, guint count, gpointer data);
    static void on_not_found_cb(WebKitFindController* controller, gpointer data);

    void search();
    void next(bool backwards);

    WebKitWebView* m_view;
    WebKitFindController* m_controller;  // the view's own
    GtkWidget* m_bar = nullptr;          // owned by the container it is put in
    GtkWidget* m_entry = nullptr;
    GtkWidget* m_status = nullptr;
    std::string m_searched;  // the text the controller has
    std::vector<glib::SignalConnection> m_handlers;
};

}  // namespace shell
