#include "shell/gtk/web_view.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "bridge/dispatcher.hpp"
#include "bridge/js/page_scripts.hpp"
#include "bridge/json_text.hpp"
#include "bridge/limits.hpp"
#include "bridge/names.hpp"
#include "bridge/post_message.hpp"
#include "bridge/texts.hpp"
#include "glib/main_loop.hpp"
#include "shell/browser_args.hpp"
#include "shell/gtk/scheme_request.hpp"
#include "shell/gtk/shell_scripts.hpp"
#include "shell/renderer_choice.hpp"
#include "shell/texts.hpp"

namespace shell {
namespace {

// The object data on a WebKit view that leads back to its WebView.
constexpr const char* k_webview_data_key = "oriel-webview";

// The shell's own script world, which pages cannot reach, and its message handler there.
constexpr const char* k_shell_world = "vantrel-shell";
constexpr const char* k_history_keys_handler = "historyKeys";

// The retry rule's codes are the engine's and GIO's.
static_assert(k_network_error_cancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(k_plugin_error_will_handle_load == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
static_assert(k_io_error_cancelled == G_IO_ERROR_CANCELLED);
// The page about a certificate names its problems by GIO's flags.
static_assert(certificate_problem::k_unknown_ca == G_TLS_CERTIFICATE_UNKNOWN_CA);
static_assert(certificate_problem::k_bad_identity == G_TLS_CERTIFICATE_BAD_IDENTITY);
static_assert(certificate_problem::k_not_activated == G_TLS_CERTIFICATE_NOT_ACTIVATED);
static_assert(certificate_problem::k_expired == G_TLS_CERTIFICATE_EXPIRED);
static_assert(certificate_problem::k_revoked == G_TLS_CERTIFICATE_REVOKED);
static_assert(certificate_problem::k_insecure == G_TLS_CERTIFICATE_INSECURE);
static_assert(certificate_problem::k_generic_error == G_TLS_CERTIFICATE_GENERIC_ERROR);
// The keys' rule reads GDK's key values and modifier bits.
static_assert(keysym::k_f5 == GDK_KEY_F5 && keysym::k_left == GDK_KEY_Left &&
              keysym::k_right == GDK_KEY_Right && keysym::k_kp_left == GDK_KEY_KP_Left &&
              keysym::k_kp_right == GDK_KEY_KP_Right && keysym::k_browser_back == GDK_KEY_Back &&
              keysym::k_browser_forward == GDK_KEY_Forward &&
              keysym::k_browser_refresh == GDK_KEY_Refresh);
static_assert(modifier::k_shift == GDK_SHIFT_MASK && modifier::k_control == GDK_CONTROL_MASK &&
              modifier::k_alt == GDK_MOD1_MASK && modifier::k_super == GDK_SUPER_MASK);

LoadErrorDomain load_error_domain(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) return LoadErrorDomain::Network;
    if (error->domain == WEBKIT_POLICY_ERROR) return LoadErrorDomain::Policy;
    if (error->domain == WEBKIT_PLUGIN_ERROR) return LoadErrorDomain::Plugin;
    if (error->domain == WEBKIT_DOWNLOAD_ERROR) return LoadErrorDomain::Download;
    if (error->domain == G_IO_ERROR) return LoadErrorDomain::Io;
    if (error->domain == G_TLS_ERROR) return LoadErrorDomain::Tls;
    return LoadErrorDomain::Other;
}

WebProcessEnd web_process_end(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return WebProcessEnd::Crashed;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return WebProcessEnd::ExceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return WebProcessEnd::TerminatedByApi;
    }
    return WebProcessEnd::Crashed;
}

glib::GObjectPtr<WebKitSettings> make_settings(const WindowRecord& record) {
    auto settings = glib::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    WebKitSettings* s = settings.get();
    webkit_settings_set_enable_developer_extras(s, FALSE);
    webkit_settings_set_enable_javascript(s, !record.javascriptDisabled);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(s, FALSE);
    // Without compositing a WebGL canvas reaches the screen a frame late (renderer_choice.hpp).
    webkit_settings_set_enable_webgl(s, webgl_enabled_here());
    // The window shows one application's page, which is never left for another and come back
    // to: no back/forward cache of whole pages.
    webkit_settings_set_enable_page_cache(s, FALSE);
    if (record.userAgent) webkit_settings_set_user_agent(s, record.userAgent->c_str());
    return settings;
}

// Scripts at document start, in order: the post-message shim in every frame, then the bridge's
// scripts and the families' scripts in the top frame; and the post-message handler.
glib::GObjectPtr<WebKitUserContentManager> make_content_manager(const BridgeServices& bridge,
                                                                const std::string& window_label,
                                                                const std::string& label) {
    auto content =
        glib::GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const bridge::UserScript& script :
         bridge::compose_page_scripts(bridge.transport_script, window_label, label,
                                      bridge.family_names, bridge.freeze_prototype)) {
        g_autoptr(WebKitUserScript) user_script = webkit_user_script_new(
            script.source.c_str(),
            script.frames == bridge::UserScript::Frames::All ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                             : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), user_script);
    }
    webkit_user_content_manager_register_script_message_handler(
        content.get(), std::string(bridge::k_script_message_handler).c_str());
    // Alt+Left and Alt+Right the page leaves, reported from the shell's own world.
    g_autoptr(WebKitUserScript) history_keys = webkit_user_script_new_for_world(
        std::string(scripts::k_history_keys_js).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, k_shell_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), history_keys);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content.get(), k_history_keys_handler, k_shell_world);
    return content;
}

void apply_background(WebKitWebView* view, const WindowRecord& record) {
    if (record.backgroundColor && !record.transparent) {
        GdkRGBA color{record.backgroundColor->r / 255.0, record.backgroundColor->g / 255.0,
                      record.backgroundColor->b / 255.0,
                      record.backgroundColor->a == 0 ? 0.0 : 1.0};
        webkit_web_view_set_background_color(view, &color);
    } else if (record.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
}

}  // namespace

WebView* WebView::from_view(WebKitWebView* view) {
    if (!view) return nullptr;
    return static_cast<WebView*>(g_object_get_data(G_OBJECT(view), k_webview_data_key));
}

base::Result<std::unique_ptr<WebView>> WebView::create(const WindowRecord& record,
                                                       const url::URL& address,
                                                       const std::string& window_label,
                                                       WebContextRegistry& registry,
                                                       WebViewEvents events) {
    auto context = registry.context_for(record, record.label);
    if (!context) return base::unexpected(context.error());

    std::unique_ptr<WebView> self(new WebView());
    self->m_label = record.label;
    self->m_window_label = window_label;
    self->m_window_origin = address.origin().serialize();
    self->m_registry = &registry;
    self->m_events = std::move(events);
    self->m_zoom_locked = !record.zoomHotkeysEnabled;
    self->m_product = record.title;
    if (self->m_zoom_locked) hold_pinch_scale();

    auto settings = make_settings(record);
    g_autoptr(WebKitWebsitePolicies) policies = webkit_website_policies_new_with_policies(
        "autoplay",
        autoplay_without_gesture(record) ? WEBKIT_AUTOPLAY_ALLOW
                                         : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr);
    auto content = make_content_manager(registry.services().bridge, window_label, record.label);

    // With automation allowed, the context's first view is the one a WebDriver gets: the engine
    // hands a session only a view made for it.
    bool driven = (*context)->automation_allowed && !(*context)->automation_view;
    GtkWidget* widget = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", (*context)->context.get(),
                     "user-content-manager", content.get(), "settings", settings.get(),
                     "website-policies", policies, "is-controlled-by-automation", driven, nullptr));
    // The shell holds the view until it destroys it: it is in no container yet.
    self->m_view = glib::GObjectPtr<WebKitWebView>::ref_sink(WEBKIT_WEB_VIEW(widget));
    g_object_set_data(G_OBJECT(widget), k_webview_data_key, self.get());
    if (driven) {
        self->m_automation = *context;
        self->m_automation->automation_view = self->m_view.get();
    }
    apply_background(self->m_view.get(), record);
    self->connect_signals(content.get());

    // The view stays the engine's drop site for drags in its own page; the shell's drop target
    // takes the ones from outside (native_window.hpp).

    std::string target = address.serialize();
    self->m_shown_uri = target;
    webkit_web_view_load_uri(self->m_view.get(), target.c_str());
    return self;
}

void WebView::place_in(GtkWindow* container, const WindowRecord& record) {
    GtkWidget* widget = GTK_WIDGET(m_view.get());
    m_links = std::make_unique<ExternalLinkOpener>(container);
    m_window = container;
    // The view fills the window; the find bar floats over it when open.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), widget);
    m_find = std::make_unique<FindBar>(m_view.get());
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_find->widget());
    gtk_container_add(GTK_CONTAINER(container), overlay);
    gtk_widget_show(overlay);
    // Keys come to the window's own handler last, and only when the page left them: the engine
    // sends a key to the page first and hands it back to the window if the page did not cancel
    // it (and no widget in the window took it).
    m_handlers.emplace_back(container, g_signal_connect_after(container, "key-press-event",
                                                              G_CALLBACK(on_window_key_cb), this));
    // A page that hangs, or whose process is gone, answers no key: a reload key is the
    // window's at once then, so a person can always get a stuck page back.
    m_handlers.emplace_back(container, g_signal_connect(container, "key-press-event",
                                                        G_CALLBACK(on_window_key_early_cb), this));
    gtk_widget_show(widget);
    if (record.focus) gtk_widget_grab_focus(widget);
}

void WebView::connect_signals(WebKitUserContentManager* content) {
    const std::string script_message =
        "script-message-received::" + std::string(bridge::k_script_message_handler);
    m_handlers.emplace_back(content, g_signal_connect(content, script_message.c_str(),
                                                      G_CALLBACK(on_script_message_cb), this));
    const std::string history_keys =
        std::string("script-message-received::") + k_history_keys_handler;
    m_handlers.emplace_back(content, g_signal_connect(content, history_keys.c_str(),
                                                      G_CALLBACK(on_history_key_cb), this));
    auto connect = [this](const char* signal, GCallback callback) {
        m_handlers.emplace_back(m_view.get(),
                                g_signal_connect(m_view.get(), signal, callback, this));
    };
    connect("close", G_CALLBACK(on_close_cb));
    connect("create", G_CALLBACK(on_create_cb));
    connect("decide-policy", G_CALLBACK(on_decide_policy_cb));
    connect("load-changed", G_CALLBACK(on_load_changed_cb));
    connect("load-failed", G_CALLBACK(on_load_failed_cb));
    connect("load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors_cb));
    connect("web-process-terminated", G_CALLBACK(on_web_process_terminated_cb));
    connect("notify::zoom-level", G_CALLBACK(on_zoom_changed_cb));
}

void WebView::on_close_cb(WebKitWebView*, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    if (self->m_automation && self->m_events.closed_by_automation) {
        // The WebDriver session ends: the window closes, and with it the program.
        glib::post_to_main_loop(self->m_events.closed_by_automation);
        return;
    }
    // The page closed itself: the web view goes, the native window stays open and empty.
    self->destroy_view();
}

GtkWidget* WebView::on_create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no new windows: nothing opens and no error is shown
}

gboolean WebView::on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link of another application's scheme never replaces the page (the engine would show
        // that it cannot show it): the person is asked whether the desktop is to open it.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && link_target(uri) == LinkTarget::Desktop) {
            webkit_policy_decision_ignore(decision);
            if (self->m_links) self->m_links->request(uri);
            return TRUE;
        }
    }
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            // The navigation check: no family and no application refuses a navigation, and a
            // URL that cannot be parsed is allowed as well.
            webkit_policy_decision_use(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;  // responses (downloads among them) are the engine's business
    }
}

void WebView::on_load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<WebView*>(data)->on_load_changed(event);
}

void WebView::on_load_changed(WebKitLoadEvent event) {
    const char* uri = webkit_web_view_get_uri(m_view.get());
    if (event == WEBKIT_LOAD_STARTED) {
        m_process_gone = false;
        m_recovery.load_started();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // The page that sent the held calls is gone: they go with it.
        release_held();
        m_recovery.load_committed();
        if (!m_recovery.waits_for_network()) cancel_retry();
        if (uri && *uri) m_shown_uri = uri;
    }
    if (!m_events.page_load) return;
    if (event == WEBKIT_LOAD_STARTED)
        m_events.page_load(ShellEvent::Kind::PageLoadStarted, uri ? uri : "");
    else if (event == WEBKIT_LOAD_FINISHED)
        m_events.page_load(ShellEvent::Kind::PageLoadFinished, uri ? uri : "");
}

gboolean WebView::on_load_failed_cb(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri,
                                    GError* error, gpointer data) {
    // A failure that is retried gets the shell's page; any other the engine's.
    return static_cast<WebView*>(data)->on_load_failed(failing_uri, error) ? TRUE : FALSE;
}

bool WebView::on_load_failed(const char* failing_uri, const GError* error) {
    auto delay = m_recovery.load_failed(load_error_domain(error), error->code);
    if (!delay) return false;
    m_retry_uri = failing_uri ? failing_uri : m_shown_uri;
    schedule_retry(*delay);
    RecoveryPage page;
    page.kind = RecoveryPage::Kind::Unreachable;
    page.reason = error->message ? error->message : "";
    page.next_try = std::chrono::ceil<std::chrono::seconds>(*delay);
    show_recovery_page(std::move(page), m_retry_uri);
    return true;
}

gboolean WebView::on_load_failed_with_tls_errors_cb(WebKitWebView*, gchar* failing_uri,
                                                    GTlsCertificate*, GTlsCertificateFlags errors,
                                                    gpointer data) {
    static_cast<WebView*>(data)->on_certificate_rejected(failing_uri, errors);
    return TRUE;  // the engine does not report it as a load failure as well
}

void WebView::on_certificate_rejected(const char* failing_uri, GTlsCertificateFlags errors) {
    // No outage: the same certificate comes back at every try, so no timer. A change of
    // network may bring the real front end, which is tried once.
    cancel_retry();
    m_recovery.certificate_rejected();
    m_retry_uri = failing_uri ? failing_uri : m_shown_uri;
    watch_network();
    RecoveryPage page;
    page.kind = RecoveryPage::Kind::CertificateRejected;
    page.certificate_problems = static_cast<std::uint32_t>(errors);
    show_recovery_page(std::move(page), m_retry_uri);
}

void WebView::show_recovery_page(RecoveryPage page, const std::string& failing_uri) {
    page.product = m_product;
    page.address = failing_uri;
    std::string html = recovery_page_html(page);
    // In place of the failed address, so the history and a reload keep it.
    webkit_web_view_load_alternate_html(m_view.get(), html.c_str(), failing_uri.c_str(), nullptr);
}

void WebView::on_web_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
    static_cast<WebView*>(data)->on_web_process_terminated(reason);
}

void WebView::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
    // The calls the dead page left without a reply go with it.
    release_held();
    // A pending retry loads the page anyway.
    if (m_recovery.retry_pending()) return;
    if (!m_recovery.web_process_ended(web_process_end(reason), PageRecovery::Clock::now())) {
        // Left after its crashes (a process the shell ended itself is followed by a load).
        if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) m_process_gone = true;
        return;
    }
    // The page that was shown, at the address it had last (a history push included).
    const char* uri = webkit_web_view_get_uri(m_view.get());
    webkit_web_view_load_uri(m_view.get(), uri && *uri ? uri : m_shown_uri.c_str());
}

void WebView::on_zoom_changed_cb(WebKitWebView*, GParamSpec*, gpointer data) {
    static_cast<WebView*>(data)->on_zoom_changed();
}

// The engine's pinch gesture (a touchscreen's two fingers, a touchpad's pinch) does not change
// the zoom level: a GtkGestureZoom of the view's own, made when the first gesture comes, hands
// each step's scale to the engine, which scales the page (window.visualViewport.scale). Where
// the view's zoom is locked, the engine's handlers of that gesture's scale-changed signal are
// blocked the first time it fires, before they run: the page keeps scale 1 and still gets its
// touch events. One emission hook for the process finds the gesture; it is left in place.
void WebView::hold_pinch_scale() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    g_type_class_unref(g_type_class_ref(GTK_TYPE_GESTURE_ZOOM));  // so the signal exists
    g_signal_add_emission_hook(g_signal_lookup("scale-changed", GTK_TYPE_GESTURE_ZOOM), 0,
                               on_pinch_scale_cb, nullptr, nullptr);
}

gboolean WebView::on_pinch_scale_cb(GSignalInvocationHint* hint, guint, const GValue* values,
                                    gpointer) {
    auto* gesture = GTK_EVENT_CONTROLLER(g_value_get_object(&values[0]));
    GtkWidget* widget = gtk_event_controller_get_widget(gesture);
    WebView* self = WEBKIT_IS_WEB_VIEW(widget) ? from_view(WEBKIT_WEB_VIEW(widget)) : nullptr;
    if (self && self->m_zoom_locked) {
        auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
        while (gulong handler = g_signal_handler_find(gesture, match, hint->signal_id, 0, nullptr,
                                                      nullptr, nullptr))
            g_signal_handler_block(gesture, handler);
    }
    return TRUE;  // stays for every later gesture
}

void WebView::on_zoom_changed() {
    // No page zoom by wheel, keys or gestures: the engine may start one, the shell undoes it.
    if (m_zoom_locked && webkit_web_view_get_zoom_level(m_view.get()) != 1.0)
        webkit_web_view_set_zoom_level(m_view.get(), 1.0);
}

void WebView::on_script_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer data) {
    static_cast<WebView*>(data)->on_script_message(result);
}

void WebView::on_script_message(WebKitJavascriptResult* result) {
    if (!alive()) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    std::string text;
    if (jsc_value_is_string(value)) {
        // The text's length is read before anything of it is copied: a text over the limit of
        // one call is refused unread. The length counts UTF-16 code units; the UTF-8 copy may
        // be up to three times as long, and the decoder refuses it by its bytes then.
        g_autoptr(JSCValue) length = jsc_value_object_get_property(value, "length");
        if (jsc_value_to_double(length) > static_cast<double>(bridge::k_max_call_size)) {
            evaluate(bridge::console_error_script(bridge::texts::call_too_large()));
            return;
        }
        // One copy, with room for the decoder's padding so that it reads the text in place. The
        // engine's UTF-8 bytes are taken as they are (a C string made of them would be one more
        // copy of the whole text, and would end at the first NUL) and let go at once.
        g_autoptr(GBytes) utf8 = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const void* bytes = utf8 ? g_bytes_get_data(utf8, &size) : nullptr;
        text.reserve(size + bridge::json_padding());
        if (size > 0) text.assign(static_cast<const char*>(bytes), size);
    }
    const char* uri = webkit_web_view_get_uri(m_view.get());
    // The reply may come later and from another thread; it is evaluated on the loop's thread,
    // in the page only if the web view is still there.
    auto view = std::make_shared<glib::GObjectPtr<WebKitWebView>>(
        glib::GObjectPtr<WebKitWebView>::ref(m_view.get()));
    m_registry->services().bridge.dispatcher->handle_post_message(
        bridge::CallerLabels{m_window_label, m_label}, std::move(text), uri ? uri : "",
        [view](std::string script) {
            // The loop's thread drops the last reference to the view.
            auto reply = std::make_shared<std::pair<glib::GObjectPtr<WebKitWebView>, std::string>>(
                std::move(*view), std::move(script));
            glib::invoke_on_main_loop([reply] {
                if (WebView* webview = WebView::from_view(reply->first.get()))
                    webview->evaluate(reply->second);
            });
        });
}

gboolean WebView::on_retry_timer_cb(gpointer data) {
    auto* self = static_cast<WebView*>(data);
    self->m_retry_timer.forget();
    self->retry_now();
    return G_SOURCE_REMOVE;
}

void WebView::on_network_changed_cb(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    if (available && self->m_recovery.network_changed(PageRecovery::Clock::now()))
        self->retry_now();
}

gboolean WebView::on_window_key_cb(GtkWidget* window, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    auto action = desktop_action(event->keyval, event->state);
    if (!action) return FALSE;
    // Alt+arrows in the page are the history script's (the engine keeps arrows for itself).
    const bool arrow = event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_Right ||
                       event->keyval == GDK_KEY_KP_Left || event->keyval == GDK_KEY_KP_Right;
    if (arrow && self->m_view &&
        gtk_window_get_focus(GTK_WINDOW(window)) == GTK_WIDGET(self->m_view.get()))
        return FALSE;
    self->run_desktop_action(*action);
    return TRUE;
}

gboolean WebView::on_window_key_early_cb(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebView*>(data);
    if (desktop_action(event->keyval, event->state) != DesktopAction::Reload) return FALSE;
    if (!self->page_unable_to_answer()) return FALSE;
    self->reload();
    return TRUE;
}

bool WebView::page_unable_to_answer() const {
    return m_view &&
           (m_process_gone || !webkit_web_view_get_is_web_process_responsive(m_view.get()));
}

void WebView::on_history_key_cb(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* self = static_cast<WebView*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    g_autofree gchar* direction = jsc_value_to_string(value);
    if (g_strcmp0(direction, "back") == 0)
        self->run_desktop_action(DesktopAction::Back);
    else if (g_strcmp0(direction, "forward") == 0)
        self->run_desktop_action(DesktopAction::Forward);
}

void WebView::run_desktop_action(DesktopAction action) {
    if (!m_view) return;
    switch (action) {
        case DesktopAction::Reload:
            reload();
            break;
        case DesktopAction::Back:
            if (webkit_web_view_can_go_back(m_view.get())) webkit_web_view_go_back(m_view.get());
            break;
        case DesktopAction::Forward:
            if (webkit_web_view_can_go_forward(m_view.get()))
                webkit_web_view_go_forward(m_view.get());
            break;
        case DesktopAction::Print:
            print();
            break;
        case DesktopAction::Find:
            if (m_find) m_find->open();
            break;
    }
}

void WebView::reload() {
    if (page_unable_to_answer()) {
        // A hung process is ended first (on purpose: no crash reload follows); the load
        // starts a new one.
        const char* uri = webkit_web_view_get_uri(m_view.get());
        std::string target = uri && *uri ? uri : m_shown_uri;
        if (!m_process_gone) webkit_web_view_terminate_web_process(m_view.get());
        m_process_gone = false;
        webkit_web_view_load_uri(m_view.get(), target.c_str());
        return;
    }
    // On the shell's own page a reload is a try of the page that failed.
    if (m_recovery.showing_error_page()) {
        cancel_retry();
        m_recovery.retry_started();
        webkit_web_view_load_uri(m_view.get(), m_retry_uri.c_str());
        return;
    }
    webkit_web_view_reload(m_view.get());
}

void WebView::print() {
    // The print dialog runs a loop of its own: it starts from the main loop, not from inside
    // the engine's key handling.
    auto view = std::make_shared<glib::GObjectPtr<WebKitWebView>>(
        glib::GObjectPtr<WebKitWebView>::ref(m_view.get()));
    glib::post_to_main_loop([view] {
        WebView* self = WebView::from_view(view->get());
        if (!self || !self->m_view) return;
        g_autoptr(WebKitPrintOperation) operation = webkit_print_operation_new(self->m_view.get());
        webkit_print_operation_run_dialog(operation, self->m_window);
    });
}

void WebView::evaluate(const std::string& script) {
    if (!m_view) return;
    webkit_web_view_evaluate_javascript(m_view.get(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WebView::hold_unanswered(WebKitURISchemeRequest* request, std::size_t body_bytes) {
    if (body_bytes > k_held_body_budget) {
        finish_request_cancelled(request, texts::k_request_dropped);
        return;
    }
    while (!m_held.empty() && (m_held.size() >= k_held_request_limit ||
                               m_held_bytes + body_bytes > k_held_body_budget)) {
        finish_request_cancelled(m_held.front().request.get(), texts::k_request_dropped);
        m_held_bytes -= m_held.front().body_bytes;
        m_held.pop_front();
    }
    m_held.push_back({glib::GObjectPtr<WebKitURISchemeRequest>::ref(request), body_bytes});
    m_held_bytes += body_bytes;
}

void WebView::release_held() {
    m_held.clear();
    m_held_bytes = 0;
}

void WebView::schedule_retry(std::chrono::milliseconds delay) {
    cancel_retry();
    m_retry_timer =
        glib::SourceId(g_timeout_add(static_cast<guint>(delay.count()), on_retry_timer_cb, this));
    // The network coming back is a reason to try at once.
    watch_network();
}

void WebView::watch_network() {
    m_network_watch.disconnect();
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    m_network_watch = glib::SignalConnection(
        monitor,
        g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed_cb), this));
}

void WebView::cancel_retry() {
    m_retry_timer.reset();
    m_network_watch.disconnect();
}

void WebView::retry_now() {
    cancel_retry();
    if (!m_view || !m_recovery.retry_started()) return;
    webkit_web_view_load_uri(m_view.get(), m_retry_uri.c_str());
}

void WebView::destroy_view() {
    cancel_retry();
    m_links.reset();
    m_find.reset();
    if (!m_view) return;
    // The shell's reference goes last, after the widget is destroyed.
    glib::GObjectPtr<WebKitWebView> owner = std::move(m_view);
    WebKitWebView* view = owner.get();
    if (m_automation) std::exchange(m_automation, nullptr)->automation_view = nullptr;
    g_object_set_data(G_OBJECT(view), k_webview_data_key, nullptr);
    m_handlers.clear();
    release_held();
    // The page's web process ends with the web view, at once: a page busy in a script loop
    // would otherwise run on after the program has gone, until its process noticed. Only a web
    // view that is alone in its context can be sure no other page shares the process.
    if (m_registry && m_registry->sole_user(m_label)) webkit_web_view_terminate_web_process(view);
    gtk_widget_destroy(GTK_WIDGET(view));
}

WebView::~WebView() {
    destroy_view();
    if (m_registry) m_registry->release(m_label);
}

}  // namespace shell
