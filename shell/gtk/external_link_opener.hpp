#pragma once

// Opens links of other applications' schemes (mailto:, tel:, ssh:, ...) only on the person's
// word: a native question naming the application (default No); on Open the address goes to the
// desktop: the XDG desktop portal's OpenURI where a portal answers, the desktop's default
// handler for the scheme otherwise. The page is never replaced. Which requests get a question
// is ExternalLinkGate's rule (one at a time; a refused scheme stays quiet for a while).

#include <gtk/gtk.h>

#include <string>

#include "glib/signal_connection.hpp"
#include "shell/external_link.hpp"

namespace shell {

class ExternalLinkOpener {
public:
    explicit ExternalLinkOpener(GtkWindow* parent) : m_parent(parent) {}
    ~ExternalLinkOpener();
    ExternalLinkOpener(const ExternalLinkOpener&) = delete;
    ExternalLinkOpener& operator=(const ExternalLinkOpener&) = delete;

    // The page asked to open `uri`, whose scheme belongs to another application.
    void request(const std::string& uri);

private:
    static void on_response_cb(GtkDialog* dialog, int response, gpointer data);
    void on_response(int response);
    void close_dialog();

    GtkWindow* m_parent;
    ExternalLinkGate m_gate;
    GtkWidget* m_dialog = nullptr;  // the open question, owned by GTK as a top-level
    glib::SignalConnection m_response;
    std::string m_uri;  // what the open question is about
};

// Hands `uri` to the desktop: the portal's OpenURI with `parent` as the asking window, or the
// scheme's default application when no portal answers.
void open_with_desktop(const std::string& uri, GtkWindow* parent);

}  // namespace shell
