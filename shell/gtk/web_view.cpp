#include "shell/gtk/web_view.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bridge/dispatcher.hpp"
#include "bridge/js/page_scripts.hpp"
#include "bridge/json_text.hpp"
#include "shell/asset_response.hpp"
#include "shell/browser_args.hpp"
#include "shell/page_address.hpp"

namespace shell {
namespace {

constexpr const char* webview_data_key = "oriel-webview";

// The retry rule's codes are the engine's and GIO's.
static_assert(network_error_cancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(plugin_error_will_handle_load == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
static_assert(io_error_cancelled == G_IO_ERROR_CANCELLED);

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
constexpr const char* ipc_scheme = "ipc";
constexpr const char* script_message_handler = "ipc";

// The user's language as the engine wants it ("en-US"), or none.
std::optional<std::string> preferred_language() {
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
        std::string locale(*name);
        if (locale == "C" || locale == "POSIX" || locale.empty()) continue;
        locale = locale.substr(0, locale.find_first_of(".@"));
        for (char& c : locale)
            if (c == '_') c = '-';
        if (locale.empty() || locale.size() > 32) continue;
        return locale;
    }
    return std::nullopt;
}

base::Result<void> make_folder(const std::filesystem::path& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        int err = errno;
        return base::unexpected(std::string(std::strerror(err)) + " (os error " +
                                std::to_string(err) + "): " + folder.string());
    }
    return {};
}

// The lock file in a data folder that the process using the folder holds.
constexpr const char* instance_lock_name = "instance.lock";
// Folders of further instances that run while the first holds the data folder, under it.
constexpr const char* instances_folder = "instances";

// Takes the folder's lock without waiting: none when another process holds it.
std::optional<FolderLock> try_lock_folder(const std::filesystem::path& folder) {
    int fd = ::open((folder / instance_lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return FolderLock();  // an unlockable folder is used as it is
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FolderLock(fd);
}

// ---- conversion between WebKit's scheme requests and the bridge's plain structs ----

bridge::HttpRequest to_http_request(WebKitURISchemeRequest* request) {
    bridge::HttpRequest out;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    out.method = method ? method : "GET";
    out.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                static_cast<bridge::HttpRequest*>(data)->headers.emplace_back(name, value);
            },
            &out);
    }
    // The engine hands over a reference to the body's stream: it goes when the body is read.
    if (auto stream =
            glib::GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request))) {
        GInputStream* body = stream.get();
        // The body is read straight into its final string, with room for the JSON check to read
        // it in place: a large call is copied once, not twice. Its announced length sizes the
        // string at once; without one it grows by doubling.
        std::size_t capacity = 64 * 1024;
        for (const auto& [name, value] : out.headers) {
            if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) {
                guint64 length = g_ascii_strtoull(value.c_str(), nullptr, 10);
                if (length > 0 && length < (guint64{1} << 34))
                    capacity = static_cast<std::size_t>(length) + 64 * 1024;
            }
        }
        out.body.reserve(capacity + bridge::json_padding());
        while (true) {
            if (out.body.size() + 64 * 1024 > capacity) {
                capacity *= 2;
                out.body.reserve(capacity + bridge::json_padding());
            }
            std::size_t used = out.body.size();
            out.body.resize(used + 64 * 1024);
            gssize n =
                g_input_stream_read(body, out.body.data() + used, 64 * 1024, nullptr, nullptr);
            out.body.resize(used + static_cast<std::size_t>(n > 0 ? n : 0));
            if (n <= 0) break;
        }
    }
    return out;
}

void finish_request(WebKitURISchemeRequest* request, int status,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::string body) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* registry = static_cast<WebContextRegistry*>(data);
    bridge::Dispatcher* dispatcher = registry->services().bridge.dispatcher;
    WebView* webview = WebView::from_view(webkit_uri_scheme_request_get_web_view(request));

    std::optional<bridge::CallerLabels> labels;
    if (webview) labels = bridge::CallerLabels{webview->window_label(), webview->label()};

    // The reply may come later and from another thread; it is finished on the loop's thread.
    auto* held = static_cast<WebKitURISchemeRequest*>(g_object_ref(request));
    auto respond = [held](bridge::HttpResponse response) {
        struct Reply {
            WebKitURISchemeRequest* request;
            bridge::HttpResponse response;
        };
        auto* reply = new Reply{held, std::move(response)};
        g_main_context_invoke(
            nullptr,
            [](gpointer p) -> gboolean {
                auto* r = static_cast<Reply*>(p);
                finish_request(r->request, r->response.status, r->response.headers,
                               std::move(r->response.body));
                g_object_unref(r->request);
                delete r;
                return G_SOURCE_REMOVE;
            },
            reply);
    };
    bridge::Disposition disposition =
        dispatcher->handle_ipc(labels, to_http_request(request), respond);
    if (disposition == bridge::Disposition::Dropped) {
        if (webview) webview->hold_unanswered(held);
        g_object_unref(held);
    }
}

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* registry = static_cast<WebContextRegistry*>(data);
    WebView* webview = WebView::from_view(webkit_uri_scheme_request_get_web_view(request));
    static const AssetTable empty;
    const AssetTable& assets = registry->services().assets ? *registry->services().assets : empty;
    SchemeResponse response = serve_asset(webkit_uri_scheme_request_get_uri(request), assets,
                                          webview ? webview->window_origin() : "null");
    finish_request(request, response.status, response.headers, std::move(response.body));
}

}  // namespace

// ---- the web-view contexts ----

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

WebContextRegistry::~WebContextRegistry() = default;

base::Result<WebContextEntry*> WebContextRegistry::context_for(const WindowRecord& record,
                                                               const std::string& label) {
    std::optional<std::filesystem::path> data_folder;
    std::optional<std::filesystem::path> cache_folder;
    if (record.dataDirectory) {
        data_folder = *record.dataDirectory;
        cache_folder = *record.dataDirectory / "cache";
    } else if (const char* data_home = g_get_user_data_dir(); data_home && *data_home) {
        data_folder = std::filesystem::path(data_home) / m_services.identifier;
        cache_folder = std::filesystem::path(g_get_user_cache_dir()) / m_services.identifier;
    }

    for (auto& entry : m_contexts) {
        if (entry->data_folder == data_folder) {
            entry->labels.push_back(label);
            return entry.get();
        }
    }

    const std::optional<std::filesystem::path> named_folder = data_folder;
    FolderLock folder_lock;
    if (data_folder) {
        if (auto made = make_folder(*data_folder); !made) return base::unexpected(made.error());
        if (auto made = make_folder(*cache_folder); !made) return base::unexpected(made.error());
        // While another instance uses the folder, this one takes the first free folder of its
        // own below it (kept for the next instance that runs beside another), so that no
        // instance's storage is written by two processes at once.
        std::optional<FolderLock> lock = try_lock_folder(*data_folder);
        const std::filesystem::path base_data = *data_folder, base_cache = *cache_folder;
        for (int slot = 1; !lock; ++slot) {
            data_folder = base_data / instances_folder / std::to_string(slot);
            cache_folder = base_cache / instances_folder / std::to_string(slot);
            if (auto made = make_folder(*data_folder); !made) return base::unexpected(made.error());
            if (auto made = make_folder(*cache_folder); !made)
                return base::unexpected(made.error());
            lock = try_lock_folder(*data_folder);
        }
        folder_lock = std::move(*lock);
    }

    auto proxy = proxy_from_record(record);
    if (!proxy) return base::unexpected(proxy.error());

    WebKitWebsiteDataManager* manager = nullptr;
    if (record.incognito) {
        manager = webkit_website_data_manager_new_ephemeral();
    } else if (data_folder) {
        manager =
            webkit_website_data_manager_new("base-data-directory", data_folder->c_str(),
                                            "base-cache-directory", cache_folder->c_str(), nullptr);
    } else {
        manager = webkit_website_data_manager_new(nullptr);
    }
    if (data_folder && !record.incognito) {
        // Cookies are kept in the data folder so that they survive a restart.
        std::string cookies = (*data_folder / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    if (*proxy) {
        std::string proxy_url = (*proxy)->to_url();
        WebKitNetworkProxySettings* settings =
            webkit_network_proxy_settings_new(proxy_url.c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(
            manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
    }

    auto entry = std::make_unique<WebContextEntry>();
    entry->data_folder = named_folder;
    entry->folder_lock = std::move(folder_lock);
    entry->context = glib::GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager));
    g_object_unref(manager);
    WebKitWebContext* context = entry->context.get();

    // The first context of the run allows automation when asked, so a WebDriver can drive it.
    const char* automation = std::getenv("ORIEL_WEBVIEW_AUTOMATION");
    if (m_contexts.empty() && automation && std::string_view(automation) == "true") {
        entry->automation_allowed = true;
        webkit_web_context_set_automation_allowed(context, TRUE);
    }

    if (auto language = preferred_language()) {
        const gchar* languages[] = {language->c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context, languages);
    }

    // The application scheme, then "ipc": secure (an https page may call them) and open to
    // cross-origin requests (the page's origin is the front end's, not the scheme's).
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    std::string app_scheme_name(app_scheme);
    for (const char* scheme : {app_scheme_name.c_str(), ipc_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context, app_scheme_name.c_str(), on_app_scheme_request,
                                           this, nullptr);
    webkit_web_context_register_uri_scheme(context, ipc_scheme, on_ipc_request, this, nullptr);

    entry->labels.push_back(label);
    m_contexts.push_back(std::move(entry));
    return m_contexts.back().get();
}

void WebContextRegistry::release(const std::string& label) {
    for (auto it = m_contexts.begin(); it != m_contexts.end(); ++it) {
        auto& labels = (*it)->labels;
        std::erase(labels, label);
        if (labels.empty()) {
            m_contexts.erase(it);
            return;
        }
    }
}

// ---- the web view's handlers ----

struct WebView::Handlers {
    static void on_close(WebKitWebView*, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        // The page closed itself: the web view goes, the native window stays open and empty.
        self->destroy_view();
        if (self->m_events.closed_by_page) self->m_events.closed_by_page();
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;  // no new windows: nothing opens and no error is shown
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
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

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        const char* uri = webkit_web_view_get_uri(view);
        if (event == WEBKIT_LOAD_STARTED) {
            self->m_recovery.load_started();
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            if (self->m_recovery.load_committed()) self->cancel_retry();
            if (uri && *uri) self->m_shown_uri = uri;
        }
        if (!self->m_events.page_load) return;
        if (event == WEBKIT_LOAD_STARTED)
            self->m_events.page_load(ShellEvent::Kind::PageLoadStarted, uri ? uri : "");
        else if (event == WEBKIT_LOAD_FINISHED)
            self->m_events.page_load(ShellEvent::Kind::PageLoadFinished, uri ? uri : "");
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri,
                                   GError* error, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        if (auto delay = self->m_recovery.load_failed(load_error_domain(error), error->code)) {
            self->m_retry_uri = failing_uri ? failing_uri : self->m_shown_uri;
            self->schedule_retry(*delay);
        }
        return FALSE;  // the engine shows its error page meanwhile
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
        auto* self = static_cast<WebView*>(data);
        // The calls the dead page left without a reply go with it.
        self->m_held.clear();
        // A pending retry loads the page anyway.
        if (self->m_recovery.retry_pending()) return;
        if (!self->m_recovery.web_process_ended(web_process_end(reason),
                                                PageRecovery::Clock::now()))
            return;
        // The page that was shown, at the address it had last (a history push included).
        const char* uri = webkit_web_view_get_uri(self->m_view);
        webkit_web_view_load_uri(self->m_view, uri && *uri ? uri : self->m_shown_uri.c_str());
    }

    static gboolean on_retry_timer(gpointer data) {
        auto* self = static_cast<WebView*>(data);
        self->m_retry_source = 0;
        self->retry_now();
        return G_SOURCE_REMOVE;
    }

    static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
        if (available) static_cast<WebView*>(data)->retry_now();
    }

    static void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        // No page zoom by wheel, keys or gestures: the engine may start one, the shell undoes it.
        if (self->m_zoom_locked && webkit_web_view_get_zoom_level(view) != 1.0)
            webkit_web_view_set_zoom_level(view, 1.0);
    }

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer data) {
        auto* self = static_cast<WebView*>(data);
        if (!self->alive()) return;
        bridge::Dispatcher* dispatcher = self->m_registry->services().bridge.dispatcher;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        std::string text;
        if (jsc_value_is_string(value)) {
            gchar* s = jsc_value_to_string(value);
            text = s;
            g_free(s);
        }
        const char* uri = webkit_web_view_get_uri(self->m_view);
        WebKitWebView* view = self->m_view;
        dispatcher->handle_post_message(
            bridge::CallerLabels{self->m_window_label, self->m_label}, text, uri ? uri : "",
            [view](std::string script) {
                auto* job = new std::pair<glib::GObjectPtr<WebKitWebView>, std::string>(
                    glib::GObjectPtr<WebKitWebView>::ref(view), std::move(script));
                g_main_context_invoke(
                    nullptr,
                    [](gpointer p) -> gboolean {
                        auto* j =
                            static_cast<std::pair<glib::GObjectPtr<WebKitWebView>, std::string>*>(p);
                        if (WebView::from_view(j->first.get()))
                            webkit_web_view_evaluate_javascript(
                                j->first.get(), j->second.c_str(),
                                static_cast<gssize>(j->second.size()), nullptr, nullptr, nullptr,
                                nullptr, nullptr);
                        delete j;
                        return G_SOURCE_REMOVE;
                    },
                    job);
            });
    }
};

WebView* WebView::from_view(WebKitWebView* view) {
    if (!view) return nullptr;
    return static_cast<WebView*>(g_object_get_data(G_OBJECT(view), webview_data_key));
}

base::Result<std::unique_ptr<WebView>> WebView::create(
    GtkWindow* container, const WindowRecord& record, const url::URL& address,
    const std::string& window_label, WebContextRegistry& registry, WebViewEvents events) {
    auto context = registry.context_for(record, record.label);
    if (!context) return base::unexpected(context.error());

    std::unique_ptr<WebView> self(new WebView());
    self->m_label = record.label;
    self->m_window_label = window_label;
    self->m_window_origin = address.origin().serialize();
    self->m_registry = &registry;
    self->m_events = std::move(events);
    self->m_zoom_locked = !record.zoomHotkeysEnabled;

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, !record.javascriptDisabled);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    if (record.userAgent) webkit_settings_set_user_agent(settings, record.userAgent->c_str());

    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay",
        autoplay_without_gesture(record) ? WEBKIT_AUTOPLAY_ALLOW
                                         : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr);

    // Scripts at document start, in order: the post-message shim in every frame, then the
    // bridge's scripts and the families' scripts in the top frame.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const BridgeServices& bridge_services = registry.services().bridge;
    for (const bridge::UserScript& script : bridge::compose_page_scripts(
             bridge_services.transport_script, window_label, record.label,
             bridge_services.family_names, bridge_services.freeze_prototype)) {
        WebKitUserScript* user_script = webkit_user_script_new(
            script.source.c_str(),
            script.frames == bridge::UserScript::Frames::All ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                             : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
    }
    webkit_user_content_manager_register_script_message_handler(content, script_message_handler);
    g_signal_connect(content, "script-message-received::ipc",
                     G_CALLBACK(Handlers::on_script_message), self.get());

    GtkWidget* widget = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", (*context)->context.get(), "user-content-manager",
        content, "settings", settings, "website-policies", policies, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);
    self->m_view = WEBKIT_WEB_VIEW(widget);
    g_object_set_data(G_OBJECT(widget), webview_data_key, self.get());

    if (record.backgroundColor && !record.transparent) {
        GdkRGBA color{record.backgroundColor->r / 255.0, record.backgroundColor->g / 255.0,
                      record.backgroundColor->b / 255.0,
                      record.backgroundColor->a == 0 ? 0.0 : 1.0};
        webkit_web_view_set_background_color(self->m_view, &color);
    } else if (record.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(self->m_view, &clear);
    }

    g_signal_connect(widget, "close", G_CALLBACK(Handlers::on_close), self.get());
    g_signal_connect(widget, "create", G_CALLBACK(Handlers::on_create), self.get());
    g_signal_connect(widget, "decide-policy", G_CALLBACK(Handlers::on_decide_policy), self.get());
    g_signal_connect(widget, "load-changed", G_CALLBACK(Handlers::on_load_changed), self.get());
    g_signal_connect(widget, "load-failed", G_CALLBACK(Handlers::on_load_failed), self.get());
    g_signal_connect(widget, "web-process-terminated",
                     G_CALLBACK(Handlers::on_web_process_terminated), self.get());
    g_signal_connect(widget, "notify::zoom-level", G_CALLBACK(Handlers::on_zoom_changed),
                     self.get());

    // Files dragged from outside never reach the page: the window's own drop target takes them.
    gtk_drag_dest_unset(widget);

    gtk_container_add(GTK_CONTAINER(container), widget);
    std::string target = address.serialize();
    self->m_shown_uri = target;
    webkit_web_view_load_uri(self->m_view, target.c_str());
    gtk_widget_show(widget);
    if (record.focus) gtk_widget_grab_focus(widget);
    return self;
}

void WebView::evaluate(const std::string& script) {
    if (!m_view) return;
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebView::hold_unanswered(WebKitURISchemeRequest* request) {
    if (m_held.size() >= held_request_limit) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "request dropped");
        webkit_uri_scheme_request_finish_error(m_held.front().get(), error);
        g_error_free(error);
        m_held.pop_front();
    }
    m_held.push_back(glib::GObjectPtr<WebKitURISchemeRequest>::ref(request));
}

void WebView::schedule_retry(std::chrono::milliseconds delay) {
    cancel_retry();
    m_retry_source =
        g_timeout_add(static_cast<guint>(delay.count()), Handlers::on_retry_timer, this);
    // The network coming back is a reason to try at once.
    m_network_watch = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                       G_CALLBACK(Handlers::on_network_changed), this);
}

void WebView::cancel_retry() {
    if (m_retry_source) g_source_remove(std::exchange(m_retry_source, 0));
    if (m_network_watch)
        g_signal_handler_disconnect(g_network_monitor_get_default(),
                                    std::exchange(m_network_watch, 0));
}

void WebView::retry_now() {
    cancel_retry();
    if (!m_view || !m_recovery.retry_started()) return;
    webkit_web_view_load_uri(m_view, m_retry_uri.c_str());
}

void WebView::destroy_view() {
    cancel_retry();
    if (!m_view) return;
    WebKitWebView* view = std::exchange(m_view, nullptr);
    g_object_set_data(G_OBJECT(view), webview_data_key, nullptr);
    g_signal_handlers_disconnect_by_data(view, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
    m_held.clear();
    gtk_widget_destroy(GTK_WIDGET(view));
}

WebView::~WebView() {
    destroy_view();
    if (m_registry) m_registry->release(m_label);
}

}  // namespace shell
