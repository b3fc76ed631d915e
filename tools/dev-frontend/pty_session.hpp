#pragma once

// One terminal session: a shell on a fresh pseudo-terminal, joined to one WebSocket.
//
// Bytes flow both ways without blocking the main loop: the pty master is non-blocking and
// watched with g_unix_fd_add; input the shell is not ready for waits in a buffer. When the
// page goes, the shell is hung up (SIGHUP, then SIGKILL after a short grace) and reaped; when
// the shell exits, the rest of its output is sent and the socket is closed.

#include <libsoup/soup.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "tools/dev-frontend/glib_handles.hpp"

namespace dev_frontend {

struct ShellCommand {
    std::string program;                   // absolute path of the shell
    std::string working_dir;               // the user's home
    std::vector<std::string> environment;  // "NAME=value" entries, TERM included
};

// Builds the environment of a shell: the server's own, with TERM and COLORTERM set for
// xterm.js.
std::vector<std::string> shell_environment(char** server_environment);

class PtySession {
public:
    using FinishedCallback = std::function<void(PtySession&)>;

    // Forks the shell and starts pumping. `log_fd` (or -1) receives a copy of all output and
    // must outlive the session. `on_child_reaped` and `on_finished` (shell reaped and socket
    // closed) run from the main loop; neither may destroy the session synchronously.
    static base::Result<std::unique_ptr<PtySession>> start(SoupWebsocketConnection* socket,
                                                           const ShellCommand& command, int log_fd,
                                                           FinishedCallback on_child_reaped,
                                                           FinishedCallback on_finished);
    ~PtySession();

    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Ends the session from our side: closes the socket and hangs up the shell.
    void hang_up();

    pid_t child_pid() const { return m_child; }
    bool child_reaped() const { return m_child_reaped; }
    bool finished() const { return m_child_reaped && m_socket_closed; }

private:
    PtySession(SoupWebsocketConnection* socket, pid_t child, int master, int log_fd,
               FinishedCallback on_child_reaped, FinishedCallback on_finished);

    static void on_message_cb(SoupWebsocketConnection*, gint type, GBytes* message, gpointer self);
    static void on_closed_cb(SoupWebsocketConnection*, gpointer self);
    static gboolean on_master_readable_cb(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_master_writable_cb(gint fd, GIOCondition condition, gpointer self);
    static void on_child_exited_cb(GPid pid, gint status, gpointer self);
    static gboolean on_grace_over_cb(gpointer self);

    void on_message(gint type, GBytes* message);
    void on_closed();
    enum class Pump { Drained, More, End };
    Pump pump_output();  // reads what is there, up to a budget per wake-up
    void flush_input();
    void on_child_exited();
    void close_master();
    void close_socket(const char* reason);
    void signal_shell(int signal_number) const;
    void check_finished();

    GObjectPtr<SoupWebsocketConnection> m_socket;
    pid_t m_child = -1;
    int m_master = -1;
    int m_log_fd = -1;
    FinishedCallback m_on_child_reaped;
    FinishedCallback m_on_finished;

    std::string m_pending_input;
    bool m_child_reaped = false;
    bool m_socket_closed = false;
    bool m_hung_up = false;
    bool m_finished_reported = false;

    SignalHandler m_message_handler;
    SignalHandler m_closed_handler;
    SourceId m_read_watch;
    SourceId m_write_watch;
    SourceId m_child_watch;
    SourceId m_grace_timer;
};

}  // namespace dev_frontend
