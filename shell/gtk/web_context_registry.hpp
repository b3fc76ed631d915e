#pragma once

// The web-view contexts of the run: one WebKit context (processes, cookies, storage) per data
// folder, shared by every web view whose record names that folder, and the handlers of the
// application scheme and the "ipc" scheme that each context registers.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "glib/gobject_ptr.hpp"
#include "glib/signal_connection.hpp"
#include "shell/asset_table.hpp"
#include "shell/shell.hpp"
#include "shell/window_record.hpp"

namespace shell {

// What every web view of the run shares.
struct WebViewServices {
    std::string identifier;  // names the data and cache folders
    const AssetTable* assets = nullptr;
    BridgeServices bridge;
};

// Holds an advisory lock on a data folder for as long as the context uses it: WebKit keeps
// local storage in a way that two processes on one folder lose each other's writes.
class FolderLock {
public:
    FolderLock() = default;
    explicit FolderLock(int fd) : m_fd(fd) {}
    FolderLock(FolderLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    int m_fd = -1;
};

// Where a context keeps its data and its cache.
struct ContextFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// A web-view context: one WebKit context per data folder.
// Whether this run lets a WebDriver drive it (ORIEL_WEBVIEW_AUTOMATION=true).
bool automation_requested();

struct WebContextEntry {
    std::optional<std::filesystem::path> data_folder;  // as the record names it
    FolderLock folder_lock;
    // Whether the engine lets a WebDriver drive this context (the first context of a run
    // started with ORIEL_WEBVIEW_AUTOMATION=true).
    bool automation_allowed = false;
    // The view a WebDriver session gets (the first view of the context; it is controlled by
    // automation from its creation), while it lives.
    WebKitWebView* automation_view = nullptr;
    glib::SignalConnection automation_started;
    glib::GObjectPtr<WebKitWebContext> context;
    std::vector<std::string> labels;  // the web views that use it
};

class WebContextRegistry {
public:
    explicit WebContextRegistry(WebViewServices services) : m_services(std::move(services)) {}
    ~WebContextRegistry();
    WebContextRegistry(const WebContextRegistry&) = delete;
    WebContextRegistry& operator=(const WebContextRegistry&) = delete;

    // The context for the record's data folder; on first use it is made in this order: the
    // data and cache folders, the folder lock (or the first free instance slot below the
    // folder while another process holds it), the proxy from the record, the website data
    // manager with the cookie store, the context itself with automation when asked, the
    // user's language, and the two schemes.
    base::Result<WebContextEntry*> context_for(const WindowRecord& record,
                                               const std::string& label);
    // The web view with this label no longer uses its context; the last one's going ends it.
    void release(const std::string& label);
    // Whether the web view with this label is the only one that uses its context (so no other
    // web view can share its web process).
    bool sole_user(const std::string& label) const;

    const WebViewServices& services() const { return m_services; }

private:
    static void on_ipc_request_cb(WebKitURISchemeRequest* request, gpointer data);
    static void on_app_scheme_request_cb(WebKitURISchemeRequest* request, gpointer data);
    void on_ipc_request(WebKitURISchemeRequest* request);
    void on_app_scheme_request(WebKitURISchemeRequest* request);

    // The folders the record names, or the run's own under the user's data and cache folders;
    // none when the user has no data folder.
    std::optional<ContextFolders> folders_for(const WindowRecord& record) const;
    void register_schemes(WebKitWebContext* context);

    WebViewServices m_services;
    std::vector<std::unique_ptr<WebContextEntry>> m_contexts;
};

}  // namespace shell
