#include "shell/gtk/web_context_registry.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "bridge/dispatcher.hpp"
#include "bridge/names.hpp"
#include "glib/main_loop.hpp"
#include "shell/asset_response.hpp"
#include "shell/browser_args.hpp"
#include "shell/gtk/scheme_request.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/texts.hpp"

namespace shell {
namespace {

// The lock file in a data folder that the process using the folder holds.
constexpr const char* k_instance_lock_name = "instance.lock";
// Folders of further instances that run while the first holds the data folder, under it.
constexpr const char* k_instances_folder = "instances";
// The cookie store in the data folder, so that cookies survive a restart.
constexpr const char* k_cookie_file_name = "cookies.sqlite";
// Set to "true", the first context of the run lets a WebDriver drive it.
constexpr const char* k_automation_variable = "ORIEL_WEBVIEW_AUTOMATION";
// What a WebDriver session reports as its browser.
constexpr const char* k_automation_browser_name = "vantrel-terminal";
constexpr const char* k_view_handed_key = "oriel-view-handed";

base::Result<void> make_folder(const std::filesystem::path& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        int err = errno;
        return base::unexpected(texts::folder_not_made(err, folder.string()));
    }
    return {};
}

base::Result<void> make_folders(const ContextFolders& folders) {
    if (auto made = make_folder(folders.data); !made) return made;
    return make_folder(folders.cache);
}

// Takes the folder's lock without waiting: none when another process holds it.
std::optional<FolderLock> try_lock_folder(const std::filesystem::path& folder) {
    int fd = ::open((folder / k_instance_lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return FolderLock();  // an unlockable folder is used as it is
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FolderLock(fd);
}

// Makes the folders and takes their lock. While another instance uses them, this one takes the
// first free slot of its own below them (kept for the next instance that runs beside another),
// so that no instance's storage is written by two processes at once. `folders` becomes the
// slot's.
base::Result<FolderLock> claim_folders(ContextFolders& folders) {
    if (auto made = make_folders(folders); !made) return base::unexpected(made.error());
    std::optional<FolderLock> lock = try_lock_folder(folders.data);
    const ContextFolders named = folders;
    for (int slot = 1; !lock; ++slot) {
        folders.data = named.data / k_instances_folder / std::to_string(slot);
        folders.cache = named.cache / k_instances_folder / std::to_string(slot);
        if (auto made = make_folders(folders); !made) return base::unexpected(made.error());
        lock = try_lock_folder(folders.data);
    }
    return std::move(*lock);
}

// An ephemeral manager for an incognito record, one on the folders otherwise (with the cookie
// store in the data folder), or the engine's default without folders.
glib::GObjectPtr<WebKitWebsiteDataManager> make_data_manager(
    const WindowRecord& record, const std::optional<ContextFolders>& folders) {
    if (record.incognito)
        return glib::GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new_ephemeral());
    if (!folders)
        return glib::GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new(nullptr));
    auto manager = glib::GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", folders->data.c_str(),
                                        "base-cache-directory", folders->cache.c_str(), nullptr));
    std::string cookies = (folders->data / k_cookie_file_name).string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return manager;
}

void apply_proxy(WebKitWebsiteDataManager* manager, const ProxyConfig& proxy) {
    std::string proxy_url = proxy.to_url();
    g_autoptr(WebKitNetworkProxySettings) settings =
        webkit_network_proxy_settings_new(proxy_url.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
}

// A ceiling on the memory of the shell's web and network processes (MiB), checked every
// k_memory_check_seconds: above a third of it a process lets go of what it can rebuild (caches),
// above half of it of more (its script heap is collected, decoded images and compiled code go);
// no process is ever ended for its memory. A terminal page lives for hours and keeps printing;
// without a limit the engine's is the machine's whole memory. A page at rest stays well under a
// third of it, so it costs the page nothing.
constexpr guint k_memory_limit_mib = 512;
constexpr double k_memory_check_seconds = 30;

WebKitMemoryPressureSettings* memory_pressure_settings() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, k_memory_limit_mib);
    webkit_memory_pressure_settings_set_poll_interval(settings, k_memory_check_seconds);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    return settings;
}

// A WebDriver's session: it names the program and gets the context's own view, the one the
// window shows. No other view is made for it.
WebKitWebView* on_automation_create_web_view_cb(WebKitAutomationSession* session, gpointer data) {
    // Once per session: a second browsing context would be a new window, and none opens.
    if (g_object_get_data(G_OBJECT(session), k_view_handed_key)) return nullptr;
    g_object_set_data(G_OBJECT(session), k_view_handed_key, GINT_TO_POINTER(1));
    return static_cast<WebContextEntry*>(data)->automation_view;
}

void on_automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, k_automation_browser_name);
    webkit_application_info_set_version(info, 0, 0, 1);
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view_cb),
                     data);
}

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

void apply_preferred_language(WebKitWebContext* context) {
    if (auto language = preferred_language()) {
        const gchar* languages[] = {language->c_str(), nullptr};
        webkit_web_context_set_preferred_languages(context, languages);
    }
}

}  // namespace

bool automation_requested() {
    const char* value = std::getenv(k_automation_variable);
    return value && std::string_view(value) == "true";
}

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

std::optional<ContextFolders> WebContextRegistry::folders_for(const WindowRecord& record) const {
    if (record.dataDirectory)
        return ContextFolders{*record.dataDirectory, *record.dataDirectory / "cache"};
    if (const char* data_home = g_get_user_data_dir(); data_home && *data_home)
        return ContextFolders{
            std::filesystem::path(data_home) / m_services.identifier,
            std::filesystem::path(g_get_user_cache_dir()) / m_services.identifier};
    return std::nullopt;
}

base::Result<WebContextEntry*> WebContextRegistry::context_for(const WindowRecord& record,
                                                               const std::string& label) {
    std::optional<ContextFolders> folders = folders_for(record);
    std::optional<std::filesystem::path> named_folder;
    if (folders) named_folder = folders->data;

    for (auto& entry : m_contexts) {
        if (entry->data_folder == named_folder) {
            entry->labels.push_back(label);
            return entry.get();
        }
    }

    auto entry = std::make_unique<WebContextEntry>();
    entry->data_folder = named_folder;
    if (folders) {
        auto lock = claim_folders(*folders);
        if (!lock) return base::unexpected(lock.error());
        entry->folder_lock = std::move(*lock);
    }

    auto proxy = proxy_from_record(record);
    if (!proxy) return base::unexpected(proxy.error());

    // The network processes take their memory settings when they start, from the first
    // data manager on.
    if (m_contexts.empty()) {
        g_autoptr(WebKitMemoryPressureSettings) network_memory = memory_pressure_settings();
        webkit_website_data_manager_set_memory_pressure_settings(network_memory);
    }
    auto manager = make_data_manager(record, folders);
    if (*proxy) apply_proxy(manager.get(), **proxy);

    g_autoptr(WebKitMemoryPressureSettings) memory = memory_pressure_settings();
    entry->context = glib::GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                     "memory-pressure-settings", memory, nullptr)));
    WebKitWebContext* context = entry->context.get();
    // One long-lived page of one application: the engine's caches for pages visited before,
    // and for resources other pages may load again, have nothing to serve.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (m_contexts.empty() && automation_requested()) {
        entry->automation_allowed = true;
        webkit_web_context_set_automation_allowed(context, TRUE);
        entry->automation_started = glib::SignalConnection(
            context, g_signal_connect(context, "automation-started",
                                      G_CALLBACK(on_automation_started_cb), entry.get()));
    }
    apply_preferred_language(context);
    register_schemes(context);

    entry->labels.push_back(label);
    m_contexts.push_back(std::move(entry));
    return m_contexts.back().get();
}

void WebContextRegistry::register_schemes(WebKitWebContext* context) {
    // Both schemes are secure (an https page may call them) and open to cross-origin requests
    // (the page's origin is the front end's, not the scheme's).
    const std::string app_scheme(bridge::k_application_scheme);
    const std::string ipc_scheme(bridge::k_ipc_scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const std::string& scheme : {app_scheme, ipc_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    webkit_web_context_register_uri_scheme(context, app_scheme.c_str(), on_app_scheme_request_cb,
                                           this, nullptr);
    webkit_web_context_register_uri_scheme(context, ipc_scheme.c_str(), on_ipc_request_cb, this,
                                           nullptr);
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

bool WebContextRegistry::sole_user(const std::string& label) const {
    for (const auto& entry : m_contexts) {
        const auto& labels = entry->labels;
        if (std::find(labels.begin(), labels.end(), label) != labels.end())
            return labels.size() == 1;
    }
    return false;
}

void WebContextRegistry::on_ipc_request_cb(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<WebContextRegistry*>(data)->on_ipc_request(request);
}

void WebContextRegistry::on_app_scheme_request_cb(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<WebContextRegistry*>(data)->on_app_scheme_request(request);
}

void WebContextRegistry::on_ipc_request(WebKitURISchemeRequest* request) {
    WebView* webview = WebView::from_view(webkit_uri_scheme_request_get_web_view(request));
    std::optional<bridge::CallerLabels> labels;
    if (webview) labels = bridge::CallerLabels{webview->window_label(), webview->label()};

    // The reply may come later and from another thread; it is finished on the loop's thread,
    // which also drops the last reference to the request.
    using RequestRef = glib::GObjectPtr<WebKitURISchemeRequest>;
    auto held = std::make_shared<RequestRef>(RequestRef::ref(request));
    auto respond = [held](bridge::HttpResponse response) {
        auto reply = std::make_shared<std::pair<RequestRef, bridge::HttpResponse>>(
            std::move(*held), std::move(response));
        glib::invoke_on_main_loop([reply] {
            auto& [request, response] = *reply;
            finish_request(request.get(), response.status, response.headers,
                           std::move(response.body));
        });
    };
    bridge::HttpRequest call = to_bridge_request(request);
    // What the engine keeps of the request for as long as it is not finished.
    std::size_t body_bytes = call.body.size();
    bridge::Disposition disposition =
        m_services.bridge.dispatcher->handle_ipc(labels, std::move(call), std::move(respond));
    if (disposition == bridge::Disposition::Dropped && webview)
        webview->hold_unanswered(request, body_bytes);
}

void WebContextRegistry::on_app_scheme_request(WebKitURISchemeRequest* request) {
    WebView* webview = WebView::from_view(webkit_uri_scheme_request_get_web_view(request));
    static const AssetTable k_empty;
    const AssetTable& assets = m_services.assets ? *m_services.assets : k_empty;
    SchemeResponse response = serve_asset(webkit_uri_scheme_request_get_uri(request), assets,
                                          webview ? webview->window_origin() : "null");
    finish_request(request, response.status, response.headers, std::move(response.body));
}

}  // namespace shell
