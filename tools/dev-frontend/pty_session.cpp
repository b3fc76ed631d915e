#include "tools/dev-frontend/pty_session.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/dev-frontend/client_message.hpp"
#include "tools/dev-frontend/counting_stream.hpp"

namespace dev_frontend {

namespace {

constexpr guint k_hang_up_grace_ms = 1500;
constexpr std::size_t k_read_chunk = std::size_t{64} * 1024;
constexpr int k_reads_per_wakeup = 8;
constexpr unsigned short k_initial_cols = 80;
constexpr unsigned short k_initial_rows = 24;
// Output flow control: stop reading the shell at 1 MiB queued for the page, resume at 256 KiB.
constexpr guint64 k_output_high_water = guint64{1024} * 1024;
constexpr guint64 k_output_low_water = guint64{256} * 1024;
constexpr guint k_resume_check_ms = 10;

// RFC 6455 section 5.2: a server's frame is unmasked; its header is 2 bytes, plus 2 or 8 for
// the extended payload length.
guint64 frame_size(gsize payload) {
    if (payload < 126) return payload + 2;
    if (payload <= 0xFFFF) return payload + 4;
    return payload + 10;
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // a log that cannot be written must not stop the terminal
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

std::vector<std::string> shell_environment(char** server_environment) {
    std::vector<std::string> environment;
    for (char** entry = server_environment; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with("TERM=") || text.starts_with("COLORTERM=")) continue;
        environment.emplace_back(text);
    }
    environment.emplace_back("TERM=xterm-256color");
    environment.emplace_back("COLORTERM=truecolor");
    return environment;
}

base::Result<std::unique_ptr<PtySession>> PtySession::start(SoupWebsocketConnection* socket,
                                                            const ShellCommand& command, int log_fd,
                                                            FinishedCallback on_child_reaped,
                                                            FinishedCallback on_finished) {
    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are allowed, and GLib has threads of its own.
    std::vector<char*> argv{const_cast<char*>(command.program.c_str()), nullptr};
    std::vector<char*> envp;
    for (const auto& entry : command.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const char* working_dir = command.working_dir.c_str();

    struct winsize size {};
    size.ws_col = k_initial_cols;
    size.ws_row = k_initial_rows;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return base::unexpected(std::string("forkpty failed: ") + std::strerror(errno));
    if (child == 0) {
        // The shell must not inherit the server's signal mask, ignored SIGPIPE, sockets or
        // other sessions' pty masters.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        close_range(3, ~0U, 0);
        if (chdir(working_dir) != 0) {
            static constexpr char k_root[] = "/";
            if (chdir(k_root) != 0) _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<PtySession>(new PtySession(
        socket, child, master, log_fd, std::move(on_child_reaped), std::move(on_finished)));
}

PtySession::PtySession(SoupWebsocketConnection* socket, pid_t child, int master, int log_fd,
                       FinishedCallback on_child_reaped, FinishedCallback on_finished)
    : m_socket(GObjectPtr<SoupWebsocketConnection>::ref(socket)),
      m_child(child),
      m_master(master),
      m_log_fd(log_fd),
      m_on_child_reaped(std::move(on_child_reaped)),
      m_on_finished(std::move(on_finished)) {
    m_message_handler = {socket,
                         g_signal_connect(socket, "message", G_CALLBACK(on_message_cb), this)};
    m_closed_handler = {socket, g_signal_connect(socket, "closed", G_CALLBACK(on_closed_cb), this)};
    m_read_watch =
        SourceId(g_unix_fd_add(m_master, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               on_master_readable_cb, this));
    m_child_watch = SourceId(g_child_watch_add(m_child, on_child_exited_cb, this));
    if (soup_websocket_connection_get_state(socket) != SOUP_WEBSOCKET_STATE_OPEN) on_closed();
}

PtySession::~PtySession() {
    m_message_handler.disconnect();
    m_closed_handler.disconnect();
    m_read_watch.reset();
    m_write_watch.reset();
    m_grace_timer.reset();
    m_resume_timer.reset();
    if (!m_child_reaped) {
        // Only reached when the owner goes without waiting (e.g. a failed start-up): make sure
        // no shell outlives us and no zombie is left.
        m_child_watch.reset();
        signal_shell(SIGKILL);
        while (waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_child_reaped = true;
    }
    close_master();
    if (m_socket &&
        soup_websocket_connection_get_state(m_socket.get()) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(m_socket.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
}

void PtySession::on_message_cb(SoupWebsocketConnection*, gint type, GBytes* message,
                               gpointer self) {
    static_cast<PtySession*>(self)->on_message(type, message);
}

void PtySession::on_closed_cb(SoupWebsocketConnection*, gpointer self) {
    static_cast<PtySession*>(self)->on_closed();
}

gboolean PtySession::on_master_readable_cb(gint, GIOCondition, gpointer self) {
    auto* session = static_cast<PtySession*>(self);
    Pump pumped = session->pump_output(Flow::Respect);
    if (pumped == Pump::Drained || pumped == Pump::More) return G_SOURCE_CONTINUE;
    session->m_read_watch.forget();
    if (pumped == Pump::Paused) session->pause_output();
    return G_SOURCE_REMOVE;
}

gboolean PtySession::on_resume_check_cb(gpointer self) {
    auto* session = static_cast<PtySession*>(self);
    if (session->m_master >= 0 && session->queued_output() > k_output_low_water)
        return G_SOURCE_CONTINUE;
    session->m_resume_timer.forget();
    if (session->m_master >= 0 && !session->m_read_watch)
        session->m_read_watch = SourceId(g_unix_fd_add(
            session->m_master, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
            on_master_readable_cb, session));
    return G_SOURCE_REMOVE;
}

gboolean PtySession::on_master_writable_cb(gint, GIOCondition, gpointer self) {
    auto* session = static_cast<PtySession*>(self);
    session->flush_input();
    if (!session->m_pending_input.empty() && session->m_master >= 0) return G_SOURCE_CONTINUE;
    session->m_write_watch.forget();
    return G_SOURCE_REMOVE;
}

void PtySession::on_child_exited_cb(GPid, gint, gpointer self) {
    auto* session = static_cast<PtySession*>(self);
    session->m_child_watch.forget();  // a child watch fires once and is then removed
    session->on_child_exited();
}

gboolean PtySession::on_grace_over_cb(gpointer self) {
    auto* session = static_cast<PtySession*>(self);
    session->m_grace_timer.forget();
    if (!session->m_child_reaped) session->signal_shell(SIGKILL);
    return G_SOURCE_REMOVE;
}

void PtySession::on_message(gint type, GBytes* message) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
    if (type == SOUP_WEBSOCKET_DATA_BINARY) {
        if (m_master < 0) return;
        m_pending_input.append(data, size);
        flush_input();
        return;
    }
    auto resize = parse_client_message(std::string_view(data, size));
    if (!resize) {
        g_printerr("vantrel-dev-frontend: ignored a message from the page: %s\n",
                   resize.error().c_str());
        return;
    }
    if (m_master < 0) return;
    struct winsize size_request {};
    size_request.ws_col = resize->cols;
    size_request.ws_row = resize->rows;
    ioctl(m_master, TIOCSWINSZ, &size_request);  // the kernel sends SIGWINCH to the shell
}

void PtySession::flush_input() {
    while (!m_pending_input.empty() && m_master >= 0) {
        ssize_t written = ::write(m_master, m_pending_input.data(), m_pending_input.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            m_pending_input.clear();  // the shell is gone; its exit closes the session
            return;
        }
        m_pending_input.erase(0, static_cast<std::size_t>(written));
    }
    if (!m_pending_input.empty() && m_master >= 0 && !m_write_watch)
        m_write_watch = SourceId(g_unix_fd_add(m_master, G_IO_OUT, on_master_writable_cb, this));
}

guint64 PtySession::queued_output() const {
    auto written =
        counting_io_stream_bytes_written(soup_websocket_connection_get_io_stream(m_socket.get()));
    // Control frames (pongs, the close) are written too and were never counted as sent.
    if (!written || *written >= m_frame_bytes_sent) return 0;
    return m_frame_bytes_sent - *written;
}

void PtySession::pause_output() {
    if (!m_resume_timer)
        m_resume_timer = SourceId(g_timeout_add(k_resume_check_ms, on_resume_check_cb, this));
}

PtySession::Pump PtySession::pump_output(Flow flow) {
    if (m_master < 0) return Pump::End;
    std::string buffer(k_read_chunk, '\0');
    for (int i = 0; i < k_reads_per_wakeup; ++i) {
        if (flow == Flow::Respect && !m_socket_closed && queued_output() >= k_output_high_water)
            return Pump::Paused;
        ssize_t got = ::read(m_master, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return Pump::Drained;
        if (got <= 0) return Pump::End;  // EIO: no process holds the terminal any more
        if (m_log_fd >= 0) write_all(m_log_fd, buffer.data(), static_cast<std::size_t>(got));
        if (!m_socket_closed &&
            soup_websocket_connection_get_state(m_socket.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
            soup_websocket_connection_send_binary(m_socket.get(), buffer.data(),
                                                  static_cast<gsize>(got));
            m_frame_bytes_sent += frame_size(static_cast<gsize>(got));
        }
    }
    return Pump::More;
}

void PtySession::on_closed() {
    if (m_socket_closed) return;
    m_socket_closed = true;
    m_message_handler.disconnect();
    hang_up();
    check_finished();
}

void PtySession::hang_up() {
    if (m_socket && !m_socket_closed &&
        soup_websocket_connection_get_state(m_socket.get()) == SOUP_WEBSOCKET_STATE_OPEN)
        close_socket("terminal closed");
    if (m_child_reaped || m_hung_up) return;
    m_hung_up = true;
    // Closing the master hangs up the terminal; the explicit SIGHUP also reaches a shell that
    // has let go of it. The shell passes the hangup on to its jobs.
    close_master();
    signal_shell(SIGHUP);
    signal_shell(SIGCONT);
    m_grace_timer = SourceId(g_timeout_add(k_hang_up_grace_ms, on_grace_over_cb, this));
}

void PtySession::on_child_exited() {
    m_child_reaped = true;
    m_grace_timer.reset();
    // Whatever the shell wrote last is still in the pty (a bounded amount): pass it on before
    // the socket closes, paused or not.
    while (pump_output(Flow::Ignore) == Pump::More) {
    }
    close_master();
    if (!m_socket_closed) close_socket("shell exited");
    if (m_on_child_reaped) m_on_child_reaped(*this);
    check_finished();
}

void PtySession::close_master() {
    m_read_watch.reset();
    m_write_watch.reset();
    m_resume_timer.reset();
    m_pending_input.clear();
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

void PtySession::close_socket(const char* reason) {
    if (soup_websocket_connection_get_state(m_socket.get()) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(m_socket.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, reason);
}

void PtySession::signal_shell(int signal_number) const {
    if (m_child <= 0 || m_child_reaped) return;
    // The shell leads its own session and process group; signal the group too so that a
    // foreground job that ignores the terminal's hangup still goes.
    ::kill(-m_child, signal_number);
    ::kill(m_child, signal_number);
}

void PtySession::check_finished() {
    if (!finished() || m_finished_reported) return;
    m_finished_reported = true;
    if (m_on_finished) m_on_finished(*this);
}

}  // namespace dev_frontend
