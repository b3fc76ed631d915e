#pragma once

// One terminal session: a shell on a fresh pseudo-terminal, joined to one WebSocket.
//
// Bytes flow both ways without blocking the main loop: the pty master is non-blocking and
// watched with g_unix_fd_add; input the shell is not ready for waits in a buffer. When the
// page goes, the shell is hung up (SIGHUP, then SIGKILL after a short grace) and reaped; when
// the shell exits, the rest of its output is sent and the socket is closed.
//
// Flow control: a shell can print far faster than a page may read. While more than a high-water
// mark of output is queued in the WebSocket (bytes sent as frames minus bytes its counting
// stream has written), the pty master is not read, so the shell blocks in its write; a timer
// that runs only while paused resumes reading once the queue is below a low-water mark.
// The socket must run on a counting stream (counting_stream.hpp); on any other the queue
// cannot be seen and output is never paused.

#include <libsoup/soup.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "glib/gobject_ptr.hpp"
#include "glib/signal_connection.hpp"
#include "glib/source_id.hpp"

namespace dev_frontend {

using glib::GObjectPtr;
using glib::SignalConnection;
using glib::SourceId;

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
    enum class Pump { Drained, More, Paused, End };
    enum class Flow { Respect, Ignore };
    // Reads what is there, up to a budget per wake-up; with Flow::Respect it stops and pauses
    // once the socket's queue is at the high-water mark.
    Pump pump_output(Flow flow);
    guint64 queued_output() const;
    void pause_output();
    static gboolean on_resume_check_cb(gpointer self);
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
    guint64 m_frame_bytes_sent = 0;  // payloads and frame headers handed to the socket
    bool m_child_reaped = false;
    bool m_socket_closed = false;
    bool m_hung_up = false;
    bool m_finished_reported = false;

    SignalConnection m_message_handler;
    SignalConnection m_closed_handler;
    SourceId m_read_watch;
    SourceId m_write_watch;
    SourceId m_child_watch;
    SourceId m_grace_timer;
    SourceId m_resume_timer;  // only while output is paused
};

}  // namespace dev_frontend
