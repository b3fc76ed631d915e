#pragma once

// The development front end's HTTP(S) and WebSocket server on 127.0.0.1.
//
//   GET /              the terminal page (and /terminal.js, /terminal.css, /xterm.js,
//                      /xterm.css, /addon-fit.js)
//   GET /pty           WebSocket upgrade: one shell per connection
//
// The upgrade is completed here rather than by libsoup's WebSocket handler so that each
// connection runs on a counting stream: its session can tell how much of its output is still
// queued (see PtySession's flow control). No extension is negotiated, so what is queued is
// exactly the frames sent.
//
// Every request whose peer socket belongs to another local user is refused with 403, and so is
// every upgrade whose Origin is not this server's own.

#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "glib/gobject_ptr.hpp"
#include "glib/signal_connection.hpp"
#include "glib/source_id.hpp"
#include "tools/dev-frontend/options.hpp"
#include "tools/dev-frontend/pty_session.hpp"

namespace dev_frontend {

using glib::GObjectPtr;
using glib::SignalConnection;
using glib::SourceId;

struct Asset {
    std::string content_type;
    std::string body;
};

// Path ("/xterm.js") to content.
using AssetTable = std::map<std::string, Asset, std::less<>>;

// Loads the page files compiled into the program and the xterm.js files from `assets_dir`.
base::Result<AssetTable> load_assets(const std::string& assets_dir, Renderer renderer);

class Server {
public:
    static base::Result<std::unique_ptr<Server>> start(const Options& options, AssetTable assets,
                                                       ShellCommand shell, int log_fd);
    ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // "http://127.0.0.1:7681" or "https://...": what pages served here carry as Origin.
    const std::string& origin() const { return m_origin; }

    // Stops accepting, hangs up every shell and calls `done` once all of them are reaped.
    void shut_down(std::function<void()> done);

private:
    Server(AssetTable assets, ShellCommand shell, int log_fd);

    static void on_page_request_cb(SoupServer*, SoupServerMessage* message, const char* path,
                                   GHashTable*, gpointer self);
    static void on_pty_request_cb(SoupServer*, SoupServerMessage* message, const char* path,
                                  GHashTable*, gpointer self);
    static void on_upgrade_written_cb(SoupServerMessage* message, gpointer self);
    static gboolean on_reap_finished_cb(gpointer self);

    bool refuse_other_user(SoupServerMessage* message);
    void on_page_request(SoupServerMessage* message, const char* path);
    void on_pty_request(SoupServerMessage* message);
    void on_upgrade_written(SoupServerMessage* message);
    void on_websocket(SoupWebsocketConnection* socket);
    void on_session_finished();
    void on_child_reaped();

    GObjectPtr<SoupServer> m_server;
    AssetTable m_assets;
    ShellCommand m_shell;
    int m_log_fd = -1;
    std::string m_origin;
    std::string m_content_security_policy;
    std::map<PtySession*, std::unique_ptr<PtySession>> m_sessions;
    SourceId m_reap_idle;
    std::function<void()> m_shut_down_done;
    bool m_stopping = false;
};

}  // namespace dev_frontend
