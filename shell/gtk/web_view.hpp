#pragma once

// The WebKit web view inside a window, and the web-view contexts it shares (backend only).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "shell/asset_table.hpp"
#include "glib/gobject_ptr.hpp"
#include "shell/page_recovery.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/window_record.hpp"
#include "url/url.hpp"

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

// A web-view context: one WebKit context (processes, cookies, storage) per data folder.
struct WebContextEntry {
    std::optional<std::filesystem::path> data_folder;  // as the record names it
    FolderLock folder_lock;
    bool automation_allowed = false;
    glib::GObjectPtr<WebKitWebContext> context;
    std::vector<std::string> labels;
};

class WebView;

class WebContextRegistry {
public:
    explicit WebContextRegistry(WebViewServices services) : m_services(std::move(services)) {}
    ~WebContextRegistry();

    // The context for the record's data folder, created (with its folders) on first use.
    base::Result<WebContextEntry*> context_for(const WindowRecord& record,
                                               const std::string& label);
    void release(const std::string& label);

    const WebViewServices& services() const { return m_services; }

private:
    WebViewServices m_services;
    std::vector<std::unique_ptr<WebContextEntry>> m_contexts;
};

struct WebViewEvents {
    std::function<void(ShellEvent::Kind, const std::string& url)> page_load;
    std::function<void()> closed_by_page;
};

class WebView {
public:
    // Creates the web view, fills `container` with it and opens `address`.
    static base::Result<std::unique_ptr<WebView>> create(
        GtkWindow* container, const WindowRecord& record, const url::URL& address,
        const std::string& window_label, WebContextRegistry& registry, WebViewEvents events);
    ~WebView();

    const std::string& label() const { return m_label; }
    const std::string& window_label() const { return m_window_label; }
    const std::string& window_origin() const { return m_window_origin; }
    WebKitWebView* view() const { return m_view; }
    bool alive() const { return m_view != nullptr; }

    // Evaluates a script in the page's main world; the outcome is not reported.
    void evaluate(const std::string& script);

    // Scheme requests that get no reply (a wrong invoke key) are held here so the engine does
    // not finish them, at most `held_request_limit` per web view; the oldest is finished with an
    // error when more arrive, and all are released when the web view goes.
    static constexpr std::size_t held_request_limit = 64;
    void hold_unanswered(WebKitURISchemeRequest* request);

    // The web view behind a WebKit view, if the shell still has it.
    static WebView* from_view(WebKitWebView* view);

    struct Handlers;

private:
    WebView() = default;
    void destroy_view();

    // Getting the page back (page_recovery.hpp): a timer and a network watch exist only while
    // a retry is pending.
    void schedule_retry(std::chrono::milliseconds delay);
    void cancel_retry();
    void retry_now();

    std::string m_label;
    std::string m_window_label;
    std::string m_window_origin;
    WebKitWebView* m_view = nullptr;  // owned by its container; null once the page closed it
    WebContextRegistry* m_registry = nullptr;
    WebViewEvents m_events;
    bool m_zoom_locked = true;
    std::deque<glib::GObjectPtr<WebKitURISchemeRequest>> m_held;

    PageRecovery m_recovery;
    std::string m_shown_uri;  // the page last committed (before that, the address opened)
    std::string m_retry_uri;  // what the pending retry loads
    guint m_retry_source = 0;
    gulong m_network_watch = 0;
};

}  // namespace shell
