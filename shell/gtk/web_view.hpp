#pragma once

// The WebKit web view inside a window (backend only).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "glib/gobject_ptr.hpp"
#include "glib/signal_connection.hpp"
#include "glib/source_id.hpp"
#include "shell/desktop_keys.hpp"
#include "shell/gtk/external_link_opener.hpp"
#include "shell/gtk/find_bar.hpp"
#include "shell/gtk/web_context_registry.hpp"
#include "shell/page_recovery.hpp"
#include "shell/recovery_page.hpp"
#include "shell/shell.hpp"
#include "shell/window_record.hpp"
#include "url/url.hpp"

namespace shell {

struct WebViewEvents {
    std::function<void(ShellEvent::Kind, const std::string& url)> page_load;
    // A WebDriver session closed the view it drove: its window closes as if the person had
    // closed it (a page's own close leaves the window open).
    std::function<void()> closed_by_automation;
};

class WebView {
public:
    // Creates the web view and starts opening `address`; place_in() then puts it in its window.
    // The load starts before the window is made, so the engine's processes start while GTK
    // makes the window.
    static base::Result<std::unique_ptr<WebView>> create(const WindowRecord& record,
                                                         const url::URL& address,
                                                         const std::string& window_label,
                                                         WebContextRegistry& registry,
                                                         WebViewEvents events);
    // Fills `container` with the view (once, right after create()).
    void place_in(GtkWindow* container, const WindowRecord& record);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    const std::string& label() const { return m_label; }
    const std::string& window_label() const { return m_window_label; }
    const std::string& window_origin() const { return m_window_origin; }
    WebKitWebView* view() const { return m_view.get(); }
    bool alive() const { return static_cast<bool>(m_view); }

    // Evaluates a script in the page's main world; the outcome is not reported.
    void evaluate(const std::string& script);

    // Scheme requests that get no reply (a wrong invoke key) are held here so the engine does
    // not finish them. The engine keeps the body of every request that is not finished, so
    // holding a request is holding its body: a web view holds at most `k_held_request_limit`
    // requests and `k_held_body_budget` bytes of their bodies. When a new one does not fit, the
    // oldest are finished with an error until it does; one whose body alone is over the budget
    // is finished at once. All are released when the page that sent them is replaced (a
    // navigation or a reload commits), when its web process ends and when the web view goes.
    // What the page sees: a held request's fetch stays pending; one finished with an error
    // fails as a network error ("TypeError: Load failed"), which tells the page nothing it did
    // not know; a released one goes with the page that sent it.
    static constexpr std::size_t k_held_request_limit = 64;
    static constexpr std::size_t k_held_body_budget = std::size_t{32} * 1024 * 1024;
    void hold_unanswered(WebKitURISchemeRequest* request, std::size_t body_bytes);

    // The web view behind a WebKit view, if the shell still has it.
    static WebView* from_view(WebKitWebView* view);

private:
    WebView() = default;
    void connect_signals(WebKitUserContentManager* content);
    void destroy_view();

    static void on_close_cb(WebKitWebView* view, gpointer data);
    static GtkWidget* on_create_cb(WebKitWebView* view, WebKitNavigationAction* action,
                                   gpointer data);
    static gboolean on_decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data);
    static void on_load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean on_load_failed_cb(WebKitWebView* view, WebKitLoadEvent event,
                                      gchar* failing_uri, GError* error, gpointer data);
    static void on_web_process_terminated_cb(WebKitWebView* view,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer data);
    static void on_zoom_changed_cb(WebKitWebView* view, GParamSpec* spec, gpointer data);
    static gboolean on_pinch_scale_cb(GSignalInvocationHint* hint, guint count,
                                      const GValue* values, gpointer data);
    static void hold_pinch_scale();
    static void on_script_message_cb(WebKitUserContentManager* content,
                                     WebKitJavascriptResult* result, gpointer data);
    static gboolean on_load_failed_with_tls_errors_cb(WebKitWebView* view, gchar* failing_uri,
                                                      GTlsCertificate* certificate,
                                                      GTlsCertificateFlags errors, gpointer data);
    static gboolean on_retry_timer_cb(gpointer data);
    static void on_network_changed_cb(GNetworkMonitor* monitor, gboolean available, gpointer data);
    static gboolean on_window_key_cb(GtkWidget* window, GdkEventKey* event, gpointer data);
    static gboolean on_window_key_early_cb(GtkWidget* window, GdkEventKey* event, gpointer data);
    static void on_history_key_cb(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                                  gpointer data);

    void on_load_changed(WebKitLoadEvent event);
    bool on_load_failed(const char* failing_uri, const GError* error);
    void on_certificate_rejected(const char* failing_uri, GTlsCertificateFlags errors);
    void on_web_process_terminated(WebKitWebProcessTerminationReason reason);
    void on_zoom_changed();
    void on_script_message(WebKitJavascriptResult* result);

    // Getting the page back (page_recovery.hpp): a timer and a network watch exist only while
    // a retry is pending.
    void schedule_retry(std::chrono::milliseconds delay);
    void watch_network();
    void cancel_retry();
    void retry_now();
    // Shows the shell's own page about the failed load, in place of the engine's.
    void show_recovery_page(RecoveryPage page, const std::string& failing_uri);

    // What the keys the page leaves to the window do (desktop_keys.hpp).
    void run_desktop_action(DesktopAction action);
    void reload();
    // Whether no page can take keys now: its process hangs, or was left after its crashes.
    bool page_unable_to_answer() const;
    void print();

    std::string m_label;
    std::string m_window_label;
    std::string m_window_origin;
    // The shell's own reference, taken over from the floating one at creation; empty once the
    // view is destroyed (the page closed it, or the web view went).
    glib::GObjectPtr<WebKitWebView> m_view;
    WebContextRegistry* m_registry = nullptr;
    WebContextEntry* m_automation = nullptr;  // the context whose WebDriver drives this view
    WebViewEvents m_events;
    bool m_zoom_locked = true;
    struct HeldRequest {
        glib::GObjectPtr<WebKitURISchemeRequest> request;
        std::size_t body_bytes = 0;
    };
    void release_held();
    std::deque<HeldRequest> m_held;
    std::size_t m_held_bytes = 0;
    std::vector<glib::SignalConnection> m_handlers;  // on the view and its content manager
    std::unique_ptr<ExternalLinkOpener> m_links;
    std::unique_ptr<FindBar> m_find;
    GtkWindow* m_window = nullptr;  // the window the view fills
    std::string m_product;          // the window's title, which the shell's own pages name
    bool m_process_gone = false;    // the web process ended and the page was not reloaded

    PageRecovery m_recovery;
    std::string m_shown_uri;  // the page last committed (before that, the address opened)
    std::string m_retry_uri;  // what the pending retry loads
    glib::SourceId m_retry_timer;
    glib::SignalConnection m_network_watch;
};

}  // namespace shell
