// End-to-end tests of vantrel-dev-frontend: the real server process on a free loopback port,
// driven by libsoup's HTTP and WebSocket clients, with real shells on real pseudo-terminals.

#include <dirent.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/dev-frontend/texts.hpp"

#ifndef VANTREL_DEV_FRONTEND_BINARY
#error "VANTREL_DEV_FRONTEND_BINARY must name the server executable"
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous limits: these bound a wait for something that must happen, they measure nothing.
constexpr auto k_patience = 15s;

// A file that cannot be opened yields an empty string. Callers count on that for /proc entries,
// which can vanish between listing and reading.
std::string read_text_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the main context until `done` holds or patience runs out; returns `done()`.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds patience = k_patience) {
    auto deadline = Clock::now() + patience;
    while (!done()) {
        // Tested after done(), so the condition is checked at least once however short the
        // patience is.
        if (Clock::now() >= deadline) return false;
        // The iteration does not block, so the deadline is still noticed when nothing arrives. The
        // sleep is taken only when no event was dispatched, which keeps a busy socket draining at
        // full speed. Client callbacks run nowhere but in such iterations.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Process ids whose parent is `parent`, zombies included.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = readdir(proc)) {
        // atoi gives 0 for names that do not start with a digit, such as "self" or "meminfo", and
        // the next line drops them.
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::string stat = read_text_file("/proc/" + std::string(entry->d_name) + "/stat");
        // pid (comm) state ppid ...: comm may hold spaces and parentheses, so read after the last
        // ')'.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // For "42 (a) b) S 7 ..." the last parenthesis is the one after "b", so the rest reads as
        // state S and parent 7.
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) children.push_back(pid);
    }
    closedir(proc);
    return children;
}

bool process_exists(pid_t pid) {
    // Signal 0 delivers nothing and only checks the target. Any error other than ESRCH, such as a
    // lack of permission, still means the process is there. A zombie counts as existing, so a
    // false result also shows that it was reaped.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

class TempDir {
public:
    TempDir() {
        g_autoptr(GError) error = nullptr;
        char* path = g_dir_make_tmp("vantrel-dev-frontend-XXXXXX", &error);
        // The path stays empty when no directory could be made; the fixture's SetUp stops the test
        // in that case.
        m_path = path ? path : "";
        g_free(path);
    }
    ~TempDir() {
        if (m_path.empty()) return;
        std::string command = "rm -rf '" + m_path + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", m_path.c_str());
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The server under test, started with --port 0 so that it picks a free port and prints it.
class ServerProcess {
public:
    ServerProcess(const std::string& home, const std::string& log_file,
                  std::vector<std::string> extra = {}) {
        // The extra arguments go after these, and the parser lets the last occurrence win, so a
        // caller could override a default given here.
        std::vector<std::string> arguments{VANTREL_DEV_FRONTEND_BINARY, "--port", "0",
                                           "--log-output", log_file};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // The pointers refer into the strings of arguments, which must therefore be complete
        // before this loop and stay unchanged until the spawn.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        // This is a copy of the environment, so the test process keeps its own. g_environ_setenv
        // may move the array, which is why its result is assigned back each time and only the last
        // one is freed.
        char** environment = g_get_environ();
        environment = g_environ_setenv(environment, "HOME", home.c_str(), TRUE);
        environment = g_environ_setenv(environment, "SHELL", "/bin/bash", TRUE);
        // Keep the user's startup files out of the shells the tests type into.
        environment = g_environ_setenv(environment, "BASH_ENV", "", TRUE);
        environment = g_environ_setenv(environment, "PS1", "$ ", TRUE);

        g_autoptr(GError) error = nullptr;
        int out_fd = -1;
        // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would arrange the reaping itself and waitpid
        // could not return the exit status. Only standard output is piped, to read the address
        // from it.
        gboolean spawned =
            g_spawn_async_with_pipes(nullptr, argv.data(), environment, G_SPAWN_DO_NOT_REAP_CHILD,
                                     nullptr, nullptr, &m_pid, nullptr, &out_fd, nullptr, &error);
        g_strfreev(environment);
        // The early returns leave m_url empty, which is what ok() reports; a constructor has no
        // other result to give.
        if (!spawned) {
            ADD_FAILURE() << "cannot start the server: " << error->message;
            return;
        }
        m_stdout_fd = out_fd;
        std::string line = read_line(k_patience);
        std::string prefix(dev_frontend::k_listening);
        // rfind with position 0 tests for a prefix without searching further into the line.
        if (line.rfind(prefix, 0) != 0) {
            ADD_FAILURE() << "the server did not report where it listens; it said: " << line;
            return;
        }
        m_url = line.substr(prefix.size());  // "http://127.0.0.1:PORT/"
        m_origin = m_url.substr(0, m_url.size() - 1);
        m_port = std::atoi(m_url.c_str() + m_url.rfind(':') + 1);
    }

    ~ServerProcess() {
        // A stored exit status means the process was already reaped and its pid may belong to
        // another process by now, so it must not be signalled. Otherwise the kill is followed by a
        // wait, so no zombie stays behind.
        if (m_pid > 0 && !m_exit_status) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout_fd >= 0) close(m_stdout_fd);
    }

    bool ok() const { return !m_url.empty(); }
    pid_t pid() const { return m_pid; }
    const std::string& url() const { return m_url; }
    const std::string& origin() const { return m_origin; }
    int port() const { return m_port; }

    // Sends SIGTERM and waits for the exit; returns the wait status, if it exited in time.
    std::optional<int> terminate() {
        ::kill(m_pid, SIGTERM);
        auto deadline = Clock::now() + k_patience;
        while (Clock::now() < deadline) {
            int status = 0;
            // WNOHANG makes this a poll, so the deadline holds even when the server never exits.
            // The loop leaves GLib alone, which allows it to run on a second thread while the
            // first serves the client.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Tells the destructor that nothing is left to kill or reap.
                m_exit_status = status;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    bool wait_for_no_children() {
        auto deadline = Clock::now() + k_patience;
        // Zombies are listed too, so this succeeds only once the server has collected its shells.
        // The main context is not run meanwhile, so client sockets make no progress during the
        // wait.
        while (!children_of(m_pid).empty()) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    std::string read_line(std::chrono::milliseconds patience) {
        std::string line;
        auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            pollfd ready{m_stdout_fd, POLLIN, 0};
            // The short timeout brings control back to the deadline check when the server prints
            // nothing.
            if (poll(&ready, 1, 50) <= 0) continue;
            char c = 0;
            // End of file or an error ends the line early. The caller then gets the partial text,
            // which shows up in its failure message.
            if (::read(m_stdout_fd, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

    GPid m_pid = 0;
    int m_stdout_fd = -1;
    std::string m_url;
    std::string m_origin;
    int m_port = 0;
    std::optional<int> m_exit_status;
};

gboolean accept_any_certificate(SoupMessage*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
    return TRUE;
}

// The status stays 0 when the request itself failed, a value no HTTP reply has.
struct HttpReply {
    guint status = 0;
    std::string content_type;
    std::string body;
};

HttpReply http_get(const std::string& url) {
    // A new session for each request means no connection is reused between calls. The request is
    // synchronous and does not need spin_until.
    g_autoptr(SoupSession) session = soup_session_new();
    g_autoptr(SoupMessage) message = soup_message_new("GET", url.c_str());
    g_signal_connect(message, "accept-certificate", G_CALLBACK(accept_any_certificate), nullptr);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) body = soup_session_send_and_read(session, message, nullptr, &error);
    HttpReply reply;
    if (!body) {
        ADD_FAILURE() << "GET " << url << ": " << error->message;
        return reply;
    }
    reply.status = soup_message_get_status(message);
    // Returns the bare media type; parameters such as a charset are dropped, so the page cases can
    // compare with plain "text/html".
    const char* type =
        soup_message_headers_get_content_type(soup_message_get_response_headers(message), nullptr);
    reply.content_type = type ? type : "";
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    reply.body.assign(data, size);
    return reply;
}

// A WebSocket client on /pty that collects everything the shell prints.
class TerminalClient {
public:
    // `origin`: the Origin header to send, or nullptr for none.
    TerminalClient(const std::string& server_url, const char* origin) {
        m_session = soup_session_new();
        std::string url = server_url + "pty";
        url.replace(0, 4, "ws");  // http -> ws, https -> wss
        m_message = soup_message_new("GET", url.c_str());
        g_signal_connect(m_message, "accept-certificate", G_CALLBACK(accept_any_certificate),
                         nullptr);
        soup_session_websocket_connect_async(m_session, m_message, origin, nullptr,
                                             G_PRIORITY_DEFAULT, nullptr, on_connected, this);
        // The handshake advances only while the main context runs, so the constructor drives it
        // until on_connected has reported success or failure. Afterwards connected() tells which.
        // The callbacks hold this pointer, so the object must stay at its address.
        spin_until([this] { return m_connect_done; });
    }

    ~TerminalClient() {
        if (m_socket) {
            // Others may still hold a reference to the socket, so dropping ours does not end its
            // signals. The handlers must go first or they would be called with a destroyed client.
            g_signal_handlers_disconnect_by_data(m_socket, this);
            g_object_unref(m_socket);
        }
        g_object_unref(m_message);
        g_object_unref(m_session);
    }

    // Stays true after the connection closes, because the socket is kept for its close code;
    // closed() is the one to ask then.
    bool connected() const { return m_socket != nullptr; }
    const std::string& connect_error() const { return m_error; }
    // The message is kept for the client's lifetime so that the status of a refused upgrade can
    // still be read.
    guint handshake_status() const { return soup_message_get_status(m_message); }
    bool closed() const { return m_closed; }
    gushort close_code() const {
        return m_socket ? soup_websocket_connection_get_close_code(m_socket) : 0;
    }
    const std::string& output() const { return m_output; }
    // Keeps only the most recent output (at least `bytes / 2` of it), for floods.
    void limit_output(std::size_t bytes) { m_output_limit = bytes; }

    // Keystrokes travel as binary messages, while send_text carries the page's JSON. Both only
    // queue data that goes out when the main context next runs, and both need a connected socket.
    void type(std::string_view keys) {
        soup_websocket_connection_send_binary(m_socket, keys.data(), keys.size());
    }
    void send_text(const std::string& text) {
        soup_websocket_connection_send_text(m_socket, text.c_str());
    }
    void close() {
        // Only starts the closing handshake; wait_for_close must run afterwards to see it finish.
        soup_websocket_connection_close(m_socket, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    }

    bool wait_for_output(std::string_view text) {
        // Searches everything collected so far, not just what is new. A text that has already
        // appeared matches at once, so each command needs a marker of its own.
        return spin_until([&] { return m_output.find(text) != std::string::npos; });
    }
    bool wait_for_close() {
        return spin_until([&] { return m_closed; });
    }

private:
    static void on_connected(GObject* session, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<TerminalClient*>(data);
        g_autoptr(GError) error = nullptr;
        self->m_socket =
            soup_session_websocket_connect_finish(SOUP_SESSION(session), result, &error);
        // The handlers are attached before control returns to the main context, so the shell's
        // first output cannot slip by unseen.
        if (self->m_socket) {
            g_signal_connect(self->m_socket, "message", G_CALLBACK(on_message), self);
            g_signal_connect(self->m_socket, "closed", G_CALLBACK(on_closed), self);
        } else {
            self->m_error = error->message;
        }
        // Set on both paths, since the constructor would otherwise sit out its full patience after
        // a refusal.
        self->m_connect_done = true;
    }
    static void on_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer data) {
        auto* self = static_cast<TerminalClient*>(data);
        gsize size = 0;
        const char* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
        self->m_output.append(bytes, size);
        // Cutting to half the limit avoids erasing on every message. With a limit of 1048576
        // bytes, the first message that exceeds it leaves the newest 524288.
        if (self->m_output_limit && self->m_output.size() > self->m_output_limit)
            self->m_output.erase(0, self->m_output.size() - self->m_output_limit / 2);
    }
    static void on_closed(SoupWebsocketConnection*, gpointer data) {
        static_cast<TerminalClient*>(data)->m_closed = true;
    }

    SoupSession* m_session = nullptr;
    SoupMessage* m_message = nullptr;
    SoupWebsocketConnection* m_socket = nullptr;
    bool m_connect_done = false;
    bool m_closed = false;
    std::string m_error;
    std::string m_output;
    // Zero means that all output is kept.
    std::size_t m_output_limit = 0;
};

class DevFrontend : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_home.path().empty());
        m_log_file = m_home.path() + "/pty.log";
        // Derived fixtures replace this step to start the server with other options. A fatal
        // failure or a skip raised inside it keeps the test body from running.
        start_server();
    }

    virtual void start_server() {
        m_server.emplace(m_home.path(), m_log_file);
        ASSERT_TRUE(m_server->ok());
    }

    // Connects with the right Origin and waits until the shell is reading input.
    std::unique_ptr<TerminalClient> open_terminal() {
        auto client = std::make_unique<TerminalClient>(m_server->url(), m_server->origin().c_str());
        EXPECT_TRUE(client->connected()) << client->connect_error();
        // An unconnected client is returned as it is, since typing needs a socket. Callers check
        // connected() themselves before going on.
        if (!client->connected()) return client;
        // The terminal echoes the typed line, which contains "$((1+1))" but not "ready-2". Seeing
        // "ready-2" therefore proves that the shell ran the command.
        client->type("echo ready-$((1+1))\r");
        EXPECT_TRUE(client->wait_for_output("ready-2")) << client->output();
        return client;
    }

    // Declared before the server so that it is destroyed after it: the process is gone before its
    // home directory and log are removed.
    TempDir m_home;
    std::string m_log_file;
    std::optional<ServerProcess> m_server;
};

// --- the page -----------------------------------------------------------------------------

struct PageCase {
    const char* name;
    const char* path;
    guint status;
    const char* content_type;
    const char* contains;
};

// The case's name in test names and failure messages.
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

class DevFrontendPage : public DevFrontend, public testing::WithParamInterface<PageCase> {};

TEST_P(DevFrontendPage, ServesWhatThePageLoads) {
    const auto& c = GetParam();
    // The server's URL ends in a slash and each path begins with one, so the path's first
    // character is skipped.
    auto reply = http_get(m_server->url() + (c.path + 1));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.content_type, c.content_type);
    EXPECT_NE(reply.body.find(c.contains), std::string::npos) << reply.body.substr(0, 400);
}

// The last row asks for a file by a package path and expects 404, so assets answer only to their
// short names such as "/xterm.js".
INSTANTIATE_TEST_SUITE_P(
    Assets, DevFrontendPage,
    testing::Values(
        PageCase{"Page", "/", 200, "text/html", "<title>VANTREL Terminal</title>"},
        PageCase{"PageLoadsXterm", "/", 200, "text/html", "src=\"/xterm.js\""},
        PageCase{"PageScript", "/terminal.js", 200, "text/javascript", "\"/pty\""},
        PageCase{"Xterm", "/xterm.js", 200, "text/javascript", "Terminal"},
        PageCase{"XtermStyles", "/xterm.css", 200, "text/css", ".xterm"},
        PageCase{"PageDrawsWithWebGLByDefault", "/", 200, "text/html", "data-renderer=\"webgl\""},
        PageCase{"PageLoadsTheWebGLAddon", "/", 200, "text/html", "src=\"/addon-webgl.js\""},
        PageCase{"FitAddon", "/addon-fit.js", 200, "text/javascript", "FitAddon"},
        PageCase{"WebGLAddon", "/addon-webgl.js", 200, "text/javascript", "WebglAddon"},
        PageCase{"Unknown", "/node_modules/@xterm/xterm/package.json", 404, "text/plain",
                 "not found"}),
    [](const auto& info) { return std::string(info.param.name); });

class DevFrontendDomRenderer : public DevFrontend {
protected:
    void start_server() override {
        m_server.emplace(m_home.path(), m_log_file, std::vector<std::string>{"--renderer", "dom"});
        ASSERT_TRUE(m_server->ok());
    }
};

TEST_F(DevFrontendDomRenderer, PageTakesTheServersDefaultRenderer) {
    auto page = http_get(m_server->url());
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("<html lang=\"en\" data-renderer=\"dom\">"), std::string::npos)
        << page.body.substr(0, 400);
    // The placeholder must be gone from the whole page, not just from the attribute checked above.
    EXPECT_EQ(page.body.find("@RENDERER@"), std::string::npos);
}

// --- sessions -----------------------------------------------------------------------------

TEST_F(DevFrontend, ShellRunsWhatIsTypedAndFollowsResizes) {
    auto client = open_terminal();
    ASSERT_TRUE(client->connected());

    // The typed line echoes as "hello-$((6*7))"; only the shell's arithmetic prints hello-42.
    client->type("echo hello-$((6*7))\r");
    ASSERT_TRUE(client->wait_for_output("hello-42")) << client->output();
    // The log is written by another process and may lag behind the page, so it is polled rather
    // than read once.
    EXPECT_TRUE(spin_until([&] {
        return read_text_file(m_log_file).find("hello-42") != std::string::npos;
    })) << read_text_file(m_log_file);

    client->type("echo \"term=$TERM dir=$(pwd)\"\r");
    EXPECT_TRUE(client->wait_for_output("term=xterm-256color dir=" + m_home.path()))
        << client->output();

    client->send_text(R"({"type":"resize","cols":123,"rows":45})");
    client->type("stty size\r");
    // stty prints rows before columns, so 123 columns and 45 rows read "45 123".
    EXPECT_TRUE(client->wait_for_output("45 123")) << client->output();

    // A message the server cannot decode is ignored; the session carries on.
    client->send_text("{\"type\":\"resize\",\"cols\":0,\"rows\":0}");
    client->type("stty size; echo after-$((2+3))\r");
    // "45 123" is already in the output from the earlier command. Joining it to the new marker
    // makes the wait depend on the second stty, which must still show the old size.
    EXPECT_TRUE(client->wait_for_output("45 123\r\nafter-5")) << client->output();

    std::vector<pid_t> shells = children_of(m_server->pid());
    // The shell is the server's only child here, so its pid can be followed after the page is
    // gone.
    ASSERT_EQ(shells.size(), 1u);
    client->close();
    EXPECT_TRUE(client->wait_for_close());
    EXPECT_TRUE(m_server->wait_for_no_children()) << "the shell was not reaped";
    EXPECT_FALSE(process_exists(shells[0]));
}

TEST_F(DevFrontend, CtrlCReachesTheForegroundJob) {
    auto client = open_terminal();
    ASSERT_TRUE(client->connected());
    std::vector<pid_t> shells = children_of(m_server->pid());
    ASSERT_EQ(shells.size(), 1u);
    auto shell_has_a_job = [&] { return !children_of(shells[0]).empty(); };

    client->type("sleep 600; echo slept-$((7+7))\r");
    // The job has to be running before Ctrl+C is sent, or the byte could reach the shell at its
    // prompt and interrupt nothing.
    ASSERT_TRUE(spin_until(shell_has_a_job)) << client->output();
    // Sent as an ordinary input byte; the pseudo-terminal turns it into SIGINT for the foreground
    // job.
    client->type("\x03");
    ASSERT_TRUE(spin_until([&] { return !shell_has_a_job(); }))
        << "Ctrl+C did not interrupt the job";
    client->type("echo interrupted-$((3*3))\r");
    EXPECT_TRUE(client->wait_for_output("interrupted-9")) << client->output();
    // The echoed command holds "$((7+7))", so "slept-14" could come only from the second command
    // running after all.
    EXPECT_EQ(client->output().find("slept-14"), std::string::npos)
        << "the job ran on after Ctrl+C";
}

TEST_F(DevFrontend, ShellExitClosesTheSocket) {
    auto client = open_terminal();
    ASSERT_TRUE(client->connected());
    client->type("echo bye-$((5*5)); exit\r");
    ASSERT_TRUE(client->wait_for_close());
    // Checked without waiting: once the socket is closed nothing more can arrive, so the shell's
    // last output must have been sent before the close.
    EXPECT_NE(client->output().find("bye-25"), std::string::npos)
        << "output written just before exit was lost";
    EXPECT_EQ(client->close_code(), SOUP_WEBSOCKET_CLOSE_NORMAL);
    EXPECT_TRUE(m_server->wait_for_no_children());
}

TEST_F(DevFrontend, ShellIgnoringHangupIsKilledAndReaped) {
    auto client = open_terminal();
    ASSERT_TRUE(client->connected());
    std::vector<pid_t> shells = children_of(m_server->pid());
    ASSERT_EQ(shells.size(), 1u);
    // The sleep that replaces the shell keeps SIGHUP ignored and never reads the terminal, so
    // neither the hangup nor end of input can end it: only the kill after the grace period can.
    client->type("trap '' HUP; echo trapped-$((4*4)); exec sleep 600\r");
    ASSERT_TRUE(client->wait_for_output("trapped-16"));
    // "trapped-16" is printed before exec, so the test waits for the process name to change. exec
    // keeps the pid, which is why shells[0] still identifies the process.
    ASSERT_TRUE(spin_until([&] {
        return read_text_file("/proc/" + std::to_string(shells[0]) + "/comm") == "sleep\n";
    }));
    client->close();
    EXPECT_TRUE(m_server->wait_for_no_children()) << "a process ignoring SIGHUP outlived its page";
    EXPECT_FALSE(process_exists(shells[0]));
}

TEST_F(DevFrontend, EachConnectionGetsItsOwnShell) {
    auto first = open_terminal();
    auto second = open_terminal();
    ASSERT_TRUE(first->connected() && second->connected());
    EXPECT_EQ(children_of(m_server->pid()).size(), 2u);
    first->type("echo first-$((10+1))\r");
    ASSERT_TRUE(first->wait_for_output("first-11"));
    // Output from the first shell must not appear on the second page; both clients are served by
    // the same main context.
    EXPECT_EQ(second->output().find("first-11"), std::string::npos);
    first->close();
    ASSERT_TRUE(first->wait_for_close());
    second->type("echo second-$((10+2))\r");
    EXPECT_TRUE(second->wait_for_output("second-12")) << "closing one page ended another's shell";
}

TEST_F(DevFrontend, SigtermHangsUpOpenSessionsAndExits) {
    auto client = open_terminal();
    ASSERT_TRUE(client->connected());
    std::vector<pid_t> shells = children_of(m_server->pid());
    ASSERT_EQ(shells.size(), 1u);

    // Let the client answer the server's close frame while the server shuts down.
    std::optional<int> status;
    // terminate blocks in a wait, so it gets its own thread while this one keeps running the main
    // context and with it the client's callbacks.
    std::thread stopper([&] { status = m_server->terminate(); });
    spin_until([&] { return client->closed(); });
    // status is written by the other thread and may be read only after this join.
    stopper.join();

    ASSERT_TRUE(status.has_value()) << "the server did not exit after SIGTERM";
    // Requires a regular exit with code 0; a server simply killed by SIGTERM would fail the first
    // half.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_TRUE(client->closed());
    EXPECT_FALSE(process_exists(shells[0])) << "the shell outlived the server";
}

// --- flow control -------------------------------------------------------------------------

// Resident memory of a process in KiB, from /proc/PID/status; -1 if unreadable.
long resident_kib(pid_t pid) {
    std::istringstream status(read_text_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    // For a line such as "VmRSS:     5120 kB", atol skips the blanks after the six-character label
    // and returns 5120.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TEST_F(DevFrontend, EndlessOutputToAPageThatDoesNotReadKeepsTheServerSmall) {
    auto client = open_terminal();
    ASSERT_TRUE(client->connected());
    // Keeps this process from storing the whole flood, about 1 MiB at most between messages.
    client->limit_output(1 << 20);
    std::vector<pid_t> shells = children_of(m_server->pid());
    ASSERT_EQ(shells.size(), 1u);

    client->type("yes flood-line\r");
    // The echoed command supplies one "flood-line" at most, so two lines in a row show that yes
    // itself is printing.
    ASSERT_TRUE(client->wait_for_output("flood-line\r\nflood-line\r\n"));
    // Measured once the flood is running, so the session's ordinary start-up memory is not counted
    // as growth.
    long before = resident_kib(m_server->pid());
    ASSERT_GT(before, 0);

    // The page stops reading: nothing runs this process's main context for a while, so the
    // socket fills up and whatever the server keeps reading from the shell stays with it.
    std::this_thread::sleep_for(5s);
    long after = resident_kib(m_server->pid());
    // Generous: the server may keep about 1 MiB per session; unchecked it grows by tens of MiB
    // every second.
    EXPECT_LT(after - before, 32 * 1024)
        << "the server buffered the shell's output without limit: " << before << " KiB -> " << after
        << " KiB";
    // The shell must have been held back, not ended, to keep the server small.
    EXPECT_TRUE(process_exists(shells[0]));

    // Once the page reads again the session carries on: Ctrl+C stops the flood, a command runs.
    client->type("\x03");
    ASSERT_TRUE(spin_until([&] { return children_of(shells[0]).empty(); }))
        << "Ctrl+C did not stop the flood";
    client->type("echo flood-over-$((8*8))\r");
    EXPECT_TRUE(client->wait_for_output("flood-over-64")) << client->output().substr(0, 400);
}

// --- refusals -----------------------------------------------------------------------------

struct OriginCase {
    const char* name;
    // Built from the served origin "http://127.0.0.1:PORT"; nullptr: no Origin header.
    std::function<std::optional<std::string>(const std::string& served, int port)> origin;
};

// The case's name in test names and failure messages.
void PrintTo(const OriginCase& c, std::ostream* os) {
    *os << c.name;
}

class DevFrontendOrigin : public DevFrontend, public testing::WithParamInterface<OriginCase> {};

TEST_P(DevFrontendOrigin, RefusesTheUpgradeWithoutStartingAShell) {
    // Kept in a local because the client receives a pointer into this string.
    auto origin = GetParam().origin(m_server->origin(), m_server->port());
    // Built directly instead of through open_terminal, which would record a failure when the
    // connection is refused.
    TerminalClient client(m_server->url(), origin ? origin->c_str() : nullptr);
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.handshake_status(), SOUP_STATUS_FORBIDDEN);
    // The refusal has already arrived, so a shell started before the origin check would show up as
    // a child here.
    EXPECT_TRUE(children_of(m_server->pid()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DevFrontendOrigin,
    testing::Values(
        OriginCase{"NoOrigin", [](const std::string&, int) { return std::nullopt; }},
        OriginCase{"ForeignSite", [](const std::string&, int) { return "http://evil.example"; }},
        OriginCase{"OpaqueOrigin", [](const std::string&, int) { return "null"; }},
        OriginCase{"OtherPort",
                   [](const std::string&, int port) {
                       return "http://127.0.0.1:" + std::to_string(port + 1);
                   }},
        OriginCase{"Localhost",
                   [](const std::string&, int port) {
                       return "http://localhost:" + std::to_string(port);
                   }},
        OriginCase{"OtherScheme",
                   [](const std::string&, int port) {
                       return "https://127.0.0.1:" + std::to_string(port);
                   }},
        OriginCase{"ServedOriginAsPrefix",
                   [](const std::string& served, int) { return served + ".evil.example"; }},
        OriginCase{"TrailingSlash", [](const std::string& served, int) { return served + "/"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs curl as `nobody` (or as ourselves) and returns the HTTP status it saw.
// curl has no WebSocket support here: after a 101 it waits for more until --max-time.
std::string curl_status(const std::string& url, bool as_nobody,
                        const std::vector<std::string>& headers = {}) {
    std::vector<std::string> arguments;
    // setpriv switches the user and then runs the rest of the list, so the curl arguments are the
    // same in both cases.
    if (as_nobody) arguments = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    // The body goes to /dev/null and -w prints the status code, which leaves the code as the only
    // text on standard output.
    for (const char* part :
         {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "3"})
        arguments.emplace_back(part);
    for (const auto& header : headers) {
        arguments.emplace_back("-H");
        arguments.push_back(header);
    }
    arguments.push_back(url);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    g_autofree char* out = nullptr;
    g_autoptr(GError) error = nullptr;
    // The exit status is not requested: after a 101 curl ends with a timeout, yet it still prints
    // the code that the test needs.
    if (!g_spawn_sync("/", argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      nullptr, nullptr, &error))
        return std::string("spawn failed: ") + error->message;
    return out ? out : "";
}

TEST_F(DevFrontend, RefusesEveryRequestFromAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    g_autofree char* setpriv = g_find_program_in_path("setpriv");
    g_autofree char* curl = g_find_program_in_path("curl");
    if (!setpriv || !curl) GTEST_SKIP() << "needs setpriv and curl";

    // These headers make a plain curl request a complete WebSocket handshake with the right
    // Origin, so the user is the only reason left for a refusal.
    std::vector<std::string> upgrade{"Origin: " + m_server->origin(), "Connection: Upgrade",
                                     "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};
    // Control: the same requests from the server's own user get through.
    EXPECT_EQ(curl_status(m_server->url(), false), "200");
    EXPECT_EQ(curl_status(m_server->url() + "pty", false, upgrade), "101");
    // The shell started by the control request must be gone first, or the final check for no
    // children would count it.
    ASSERT_TRUE(m_server->wait_for_no_children());  // curl hangs up at once

    EXPECT_EQ(curl_status(m_server->url(), true), "403");
    EXPECT_EQ(curl_status(m_server->url() + "xterm.js", true), "403");
    EXPECT_EQ(curl_status(m_server->url() + "pty", true, upgrade), "403");
    EXPECT_TRUE(children_of(m_server->pid()).empty());
}

// --- HTTPS --------------------------------------------------------------------------------

class DevFrontendTls : public DevFrontend {
protected:
    void start_server() override {
        g_autofree char* openssl = g_find_program_in_path("openssl");
        // The skip returns from this function only, with no server started; the test body is then
        // not run.
        if (!openssl) GTEST_SKIP() << "needs openssl to make a certificate";
        std::string cert = m_home.path() + "/cert.pem";
        std::string key = m_home.path() + "/key.pem";
        // The self-signed certificate is accepted by the clients' accept-certificate handler.
        // -nodes leaves the key without a passphrase, so the server can load it unattended.
        std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        m_server.emplace(m_home.path(), m_log_file,
                         std::vector<std::string>{"--tls-cert", cert, "--tls-key", key});
        ASSERT_TRUE(m_server->ok());
    }
};

TEST_F(DevFrontendTls, ServesThePageAndShellOverTls) {
    ASSERT_EQ(m_server->url().rfind("https://127.0.0.1:", 0), 0u) << m_server->url();
    auto page = http_get(m_server->url());
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("<title>VANTREL Terminal</title>"), std::string::npos);

    // Uses the origin taken from the server's own URL, which begins with https here.
    auto client = open_terminal();
    ASSERT_TRUE(client->connected());
    client->type("echo tls-$((6*7))\r");
    EXPECT_TRUE(client->wait_for_output("tls-42")) << client->output();

    // Host and port are the served ones and only the scheme differs, so a server that assumed http
    // for its own origin would let this through.
    std::string plain_origin = "http://127.0.0.1:" + std::to_string(m_server->port());
    TerminalClient refused(m_server->url(), plain_origin.c_str());
    EXPECT_FALSE(refused.connected());
    EXPECT_EQ(refused.handshake_status(), SOUP_STATUS_FORBIDDEN);
}

}  // namespace
