/*
 * Serves a terminal page from a table held in memory and gives each accepted /pty upgrade its own
 * shell session. A request first has to come from a socket of the server's own user; an upgrade
 * must then also carry the server's Origin. Once the 101 response is written, the connection is
 * taken over from libsoup, wrapped in a counting stream and handed to a PtySession kept in
 * m_sessions. Sessions report back through callbacks: a finished one is erased later from an idle
 * source, and during shutdown the last reaped child triggers the caller's `done`.
 */
#include "tools/dev-frontend/server.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/dev-frontend/counting_stream.hpp"
#include "tools/dev-frontend/page_files.hpp"
#include "tools/dev-frontend/socket_owner.hpp"
#include "tools/dev-frontend/texts.hpp"

namespace dev_frontend {

namespace {

constexpr std::string_view k_html = "text/html; charset=utf-8";
constexpr std::string_view k_javascript = "text/javascript; charset=utf-8";
constexpr std::string_view k_css = "text/css; charset=utf-8";
// Where index.html takes the default renderer's name (the <html> element's data-renderer).
constexpr std::string_view k_renderer_placeholder = "@RENDERER@";
// A paste arrives as one frame; allow large ones.
constexpr guint64 k_max_incoming_payload = guint64{16} * 1024 * 1024;

std::optional<Endpoint> endpoint_of(GSocketAddress* address) {
    if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return std::nullopt;
    auto* inet = G_INET_SOCKET_ADDRESS(address);
    GInetAddress* host = g_inet_socket_address_get_address(inet);
    if (g_inet_address_get_family(host) != G_SOCKET_FAMILY_IPV4) return std::nullopt;
    Endpoint endpoint;
    std::memcpy(&endpoint.address, g_inet_address_to_bytes(host), sizeof endpoint.address);
    endpoint.port = g_inet_socket_address_get_port(inet);
    return endpoint;
}

// The text is copied, so callers may pass a view that ends with the call.
void respond_text(SoupServerMessage* message, guint status, std::string_view text) {
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_COPY,
                                     text.data(), text.size());
}

// Only a failed open is an error; an empty file gives an empty string, because the stream's state
// is not looked at after the copy.
base::Result<std::string> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return base::unexpected(std::string(k_missing_asset) + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

base::Result<AssetTable> load_assets(const std::string& assets_dir, Renderer renderer) {
    AssetTable assets;
    std::string index(page::k_index_html);
    // Only the first placeholder is replaced; a page without one is kept as it is.
    if (auto at = index.find(k_renderer_placeholder); at != std::string::npos)
        index.replace(at, k_renderer_placeholder.size(), renderer_name(renderer));
    assets["/"] = {std::string(k_html), std::move(index)};
    assets["/terminal.js"] = {std::string(k_javascript), std::string(page::k_terminal_js)};
    assets["/terminal.css"] = {std::string(k_css), std::string(page::k_terminal_css)};
    struct Library {
        const char* file;
        std::string_view content_type;
    };
    // The first file that cannot be opened fails the whole load, so a caller never gets a partly
    // filled table.
    for (auto [file, content_type] :
         {Library{"xterm.js", k_javascript}, Library{"xterm.css", k_css},
          Library{"addon-fit.js", k_javascript}, Library{"addon-webgl.js", k_javascript}}) {
        auto body = read_file(assets_dir + "/" + file);
        if (!body) return base::unexpected(body.error());
        assets[std::string("/") + file] = {std::string(content_type), std::move(*body)};
    }
    return assets;
}

Server::Server(AssetTable assets, ShellCommand shell, int log_fd)
    : m_assets(std::move(assets)), m_shell(std::move(shell)), m_log_fd(log_fd) {}

// Disconnecting comes first so that the listener and its clients are closed before the sessions
// go.
Server::~Server() {
    if (m_server) soup_server_disconnect(m_server.get());
    m_sessions.clear();  // any shell still running is killed and reaped here
}

base::Result<std::unique_ptr<Server>> Server::start(const Options& options, AssetTable assets,
                                                    ShellCommand shell, int log_fd) {
    // The handlers below keep this raw pointer as user data, so the object must stay at one
    // address; returning the unique_ptr moves only the pointer. On an early error return the
    // destructor disconnects whatever was set up.
    std::unique_ptr<Server> server(new Server(std::move(assets), std::move(shell), log_fd));

    g_autoptr(GError) error = nullptr;
    g_autoptr(GTlsCertificate) certificate = nullptr;
    if (options.uses_tls()) {
        certificate = g_tls_certificate_new_from_files(options.tls_certificate_file.c_str(),
                                                       options.tls_key_file.c_str(), &error);
        if (!certificate)
            return base::unexpected(std::string("cannot load the TLS certificate: ") +
                                    error->message);
    }
    server->m_server = GObjectPtr<SoupServer>::adopt(
        certificate ? soup_server_new("tls-certificate", certificate, nullptr)
                    : soup_server_new(nullptr, nullptr));
    SoupServer* soup = server->m_server.get();

    // A null path makes this the fallback for every path that the more specific /pty handler does
    // not take.
    soup_server_add_handler(soup, nullptr, on_page_request_cb, server.get(), nullptr);
    soup_server_add_handler(soup, "/pty", on_pty_request_cb, server.get(), nullptr);

    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, options.port);
    auto listen_options =
        static_cast<SoupServerListenOptions>(options.uses_tls() ? SOUP_SERVER_LISTEN_HTTPS : 0);
    if (!soup_server_listen(soup, address, listen_options, &error))
        return base::unexpected(std::string("cannot listen on 127.0.0.1:") +
                                std::to_string(options.port) + ": " + error->message);

    // With options.port 0 the kernel picks a free port, so the real one is read back from the
    // listening URI. This has to follow the listen call, and the origin and policy below depend on
    // it.
    GSList* uris = soup_server_get_uris(soup);
    int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : options.port;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

    std::string authority = "127.0.0.1:" + std::to_string(port);
    server->m_origin = (options.uses_tls() ? "https://" : "http://") + authority;
    // Everything not listed is blocked by default-src. The page may open connections only to this
    // scheme, host and port, so the WebSocket scheme must change together with the TLS setting.
    server->m_content_security_policy =
        "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "font-src 'self'; img-src 'self' data:; connect-src " +
        std::string(options.uses_tls() ? "wss://" : "ws://") + authority +
        "; base-uri 'none'; form-action 'none'";
    return server;
}

void Server::on_page_request_cb(SoupServer*, SoupServerMessage* message, const char* path,
                                GHashTable*, gpointer self) {
    static_cast<Server*>(self)->on_page_request(message, path);
}

void Server::on_pty_request_cb(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                               gpointer self) {
    static_cast<Server*>(self)->on_pty_request(message);
}

void Server::on_upgrade_written_cb(SoupServerMessage* message, gpointer self) {
    static_cast<Server*>(self)->on_upgrade_written(message);
}

// Returns true when the request has already been answered with 403, and the caller must then
// return at once. It lets a request through only on a positive match: an unusable address, a
// failed lookup or a different uid all end in refusal.
bool Server::refuse_other_user(SoupServerMessage* message) {
    auto server_end = endpoint_of(soup_server_message_get_local_address(message));
    auto peer_end = endpoint_of(soup_server_message_get_remote_address(message));
    if (server_end && peer_end) {
        auto owner = peer_owner({*server_end, *peer_end});
        if (owner && *owner == getuid()) return false;
    }
    respond_text(message, SOUP_STATUS_FORBIDDEN, k_refused_other_user);
    return true;
}

void Server::on_page_request(SoupServerMessage* message, const char* path) {
    if (refuse_other_user(message)) return;
    const char* method = soup_server_message_get_method(message);
    // Comparing pointers works here because libsoup interns method strings and the SOUP_METHOD_
    // constants are interned too.
    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
        soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow",
                                     "GET, HEAD");
        return;
    }
    // The request path serves only as a map key and never reaches the file system. The table's
    // transparent comparator allows the lookup without building a std::string.
    auto asset = m_assets.find(std::string_view(path));
    if (asset == m_assets.end()) {
        respond_text(message, SOUP_STATUS_NOT_FOUND, k_not_found);
        return;
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    // no-store makes a reload fetch what the running server holds, and nosniff keeps browsers to
    // the declared content type.
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(headers, "Content-Security-Policy",
                                 m_content_security_policy.c_str());
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    // The body is not copied, so the entry in m_assets must stay unchanged while responses are
    // being written; nothing alters the table after construction.
    soup_server_message_set_response(message, asset->second.content_type.c_str(),
                                     SOUP_MEMORY_STATIC, asset->second.body.data(),
                                     asset->second.body.size());
}

void Server::on_pty_request(SoupServerMessage* message) {
    if (refuse_other_user(message)) return;
    const char* origin =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
    // A missing Origin is refused as well. The check matters because browsers let pages of other
    // sites open WebSockets to this address, and the uid check alone would pass them: they run in
    // the same user's browser.
    if (!origin || m_origin != origin) {
        respond_text(message, SOUP_STATUS_FORBIDDEN, k_refused_origin);
        return;
    }
    if (m_stopping) {
        soup_server_message_set_status(message, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
        return;
    }
    // Answers 101, or 400 for a malformed handshake. No protocols, no extensions.
    if (!soup_websocket_server_process_handshake(message, m_origin.c_str(), nullptr, nullptr,
                                                 nullptr))
        return;
    // The connection is ours once the 101 is on the wire.
    g_signal_connect(message, "wrote-informational", G_CALLBACK(on_upgrade_written_cb), this);
}

void Server::on_upgrade_written(SoupServerMessage* message) {
    // The signal fires for any 1xx response, such as 100 Continue; only 101 hands the connection
    // over.
    if (soup_server_message_get_status(message) != SOUP_STATUS_SWITCHING_PROTOCOLS) return;
    // Stealing the connection ends libsoup's work on the message, but its URI and the `origin`
    // pointer into its headers are still read below.
    GObjectPtr<SoupServerMessage> keep = GObjectPtr<SoupServerMessage>::ref(message);
    const char* origin =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
    auto stolen = GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(message));
    auto counting = GObjectPtr<GIOStream>::adopt(counting_io_stream_new(stolen.get()));
    auto socket = GObjectPtr<SoupWebsocketConnection>::adopt(SOUP_WEBSOCKET_CONNECTION(
        g_object_new(SOUP_TYPE_WEBSOCKET_CONNECTION, "io-stream", counting.get(), "uri",
                     soup_server_message_get_uri(message), "connection-type",
                     SOUP_WEBSOCKET_CONNECTION_SERVER, "origin", origin, nullptr)));
    on_websocket(socket.get());
}

void Server::on_websocket(SoupWebsocketConnection* socket) {
    soup_websocket_connection_set_max_incoming_payload_size(socket, k_max_incoming_payload);
    // Both callbacks capture this server, so sessions must not outlive it. They run from the main
    // loop, by which time the session is already in the map.
    auto session = PtySession::start(
        socket, m_shell, m_log_fd, [this](PtySession&) { on_child_reaped(); },
        [this](PtySession&) { on_session_finished(); });
    if (!session) {
        g_printerr("vantrel-dev-frontend: %s\n", session.error().c_str());
        soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_SERVER_ERROR,
                                        "cannot start a shell");
        return;
    }
    // The session's own address is the key; moving the unique_ptr into the map does not change it.
    PtySession* key = session->get();
    m_sessions.emplace(key, std::move(*session));
}

void Server::on_session_finished() {
    // Sessions report from inside their own callbacks; free them once those have returned.
    if (!m_reap_idle) m_reap_idle = SourceId(g_idle_add(on_reap_finished_cb, this));
}

gboolean Server::on_reap_finished_cb(gpointer self) {
    auto* server = static_cast<Server*>(self);
    // Returning G_SOURCE_REMOVE ends the source, so the stored id is dropped here; that also lets
    // the next finished session schedule a new sweep.
    server->m_reap_idle.forget();
    std::erase_if(server->m_sessions, [](const auto& entry) { return entry.second->finished(); });
    return G_SOURCE_REMOVE;
}

void Server::on_child_reaped() {
    if (!m_stopping || !m_shut_down_done) return;
    for (const auto& [key, session] : m_sessions)
        if (!session->child_reaped()) return;
    // The member is emptied before the call so that `done` runs at most once; a moved-from
    // std::function is not guaranteed to be empty, hence the explicit reset.
    auto done = std::move(m_shut_down_done);
    m_shut_down_done = nullptr;
    done();
}

void Server::shut_down(std::function<void()> done) {
    // A repeated call is ignored and its `done` is never run.
    if (m_stopping) return;
    m_stopping = true;
    m_shut_down_done = std::move(done);
    // New upgrades get 503 from here on; open sockets get a close frame before the shells go.
    for (const auto& [key, session] : m_sessions) session->hang_up();
    // With no sessions, or with all children already reaped, no further report would come, so the
    // check is made once here and `done` may run before this method returns.
    on_child_reaped();
}

}  // namespace dev_frontend
