// The floor: the least a GTK 3 + WebKitGTK 4.1 shell can be. One 1440x900 window holding one
// web view that opens the URL given on the command line, one custom scheme, "floor", whose
// handler reads the request body and answers a short text at once, and one script message
// handler, "floor" (window.webkit.messageHandlers.floor), that drops every message. No page
// scripts, no settings beyond the engine's defaults and the renderer choice. The end-to-end
// tests measure the engine's own cost of a large call on either transport with it.
//
// It draws on the renderer the shell chooses (shell::choose_renderer, and WebGL only where
// shell::webgl_enabled_here() allows it), so the two differ only in what the shell adds on top
// of the engine. It does not take the shell's other start-up settings (GTK's GL off,
// shell::choose_main_process_settings): those are the shell's own work, measured against this.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "shell/renderer_choice.hpp"

namespace {

constexpr const char* k_floor_scheme = "floor";
constexpr const char* k_floor_message_handler = "floor";
constexpr char k_reply_text[] = "ok";

// Every request, preflights among them, gets the same answer: the page is on another origin,
// so the answer carries the headers a cross-origin fetch needs.
void on_floor_request(WebKitURISchemeRequest* request, gpointer) {
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        static char buffer[64 * 1024];
        while (g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr) > 0) {
        }
    }
    GInputStream* stream =
        g_memory_input_stream_new_from_data(k_reply_text, sizeof k_reply_text - 1, nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, sizeof k_reply_text - 1);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// What the engine has already done for a message (taken it from the page and made a value of
// it) is its own cost; the handler adds nothing.
void on_floor_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    auto renderer = shell::choose_renderer([](const char* name) { return std::getenv(name); },
                                           shell::has_usable_render_node());
    if (renderer) setenv(renderer->first.c_str(), renderer->second.c_str(), 0);
    gtk_init(nullptr, nullptr);

    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, k_floor_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_floor_scheme);
    webkit_web_context_register_uri_scheme(context, k_floor_scheme, on_floor_request, nullptr,
                                           nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, k_floor_message_handler);
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_floor_message),
                     nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    webkit_settings_set_enable_webgl(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                     shell::webgl_enabled_here());
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
