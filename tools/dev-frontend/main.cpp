// vantrel-dev-frontend: a local web terminal for development and tests. See server.hpp.

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "tools/dev-frontend/options.hpp"
#include "tools/dev-frontend/pty_session.hpp"
#include "tools/dev-frontend/server.hpp"
#include "tools/dev-frontend/texts.hpp"

extern char** environ;

namespace {

using dev_frontend::Options;

#ifndef VANTREL_DEV_FRONTEND_ASSETS_DIR
#define VANTREL_DEV_FRONTEND_ASSETS_DIR ""
#endif

// Tries the --shell value, then $SHELL, then /bin/bash. A bare name such as zsh is looked up in
// PATH.
base::Result<std::string> resolve_shell(const Options& options) {
    std::string wanted = options.shell;
    if (wanted.empty()) {
        const char* from_environment = g_getenv("SHELL");
        // An empty $SHELL counts as unset.
        wanted = from_environment && *from_environment ? from_environment : "/bin/bash";
    }
    g_autofree char* found = g_find_program_in_path(wanted.c_str());
    if (!found) return base::unexpected("shell not found or not executable: " + wanted);
    // The child changes directory before execve, so a relative path such as ./mysh would no longer
    // point to the same file.
    g_autofree char* absolute = g_canonicalize_filename(found, nullptr);
    return std::string(absolute);
}

// Borrowed pointers in a local of main; the signal sources using it are removed before main
// returns.
struct Stop {
    dev_frontend::Server* server;
    GMainLoop* loop;
};

gboolean on_stop_signal(gpointer data) {
    auto* stop = static_cast<Stop*>(data);
    // GLib calls this from the main loop, not inside the signal handler, so ordinary calls are
    // allowed. The loop keeps running until shut_down calls back.
    stop->server->shut_down([loop = stop->loop] { g_main_loop_quit(loop); });
    // Keeps the source installed, so main can still remove it by its id.
    return G_SOURCE_CONTINUE;
}

int fail(const std::string& message) {
    g_printerr("vantrel-dev-frontend: %s\n", message.c_str());
    return 2;
}

}  // namespace

// What can escape is the standard library's own (allocation): std::terminate then ends the
// server, as it should.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    // The views point into argv, which lasts for the whole run.
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto options = dev_frontend::parse_options(arguments);
    if (!options) return fail(options.error() + "\n" + std::string(dev_frontend::k_usage));
    if (options->show_help) {
        std::fwrite(dev_frontend::k_usage.data(), 1, dev_frontend::k_usage.size(), stdout);
        return 0;
    }

    auto shell = resolve_shell(*options);
    if (!shell) return fail(shell.error());

    std::string assets_dir =
        options->assets_dir.empty() ? VANTREL_DEV_FRONTEND_ASSETS_DIR : options->assets_dir;
    auto assets = dev_frontend::load_assets(assets_dir, options->renderer);
    if (!assets) return fail(assets.error());

    // -1 means no log; sessions test for a non-negative descriptor before writing.
    int log_fd = -1;
    if (!options->log_output_file.empty()) {
        log_fd =
            open(options->log_output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log_fd < 0) return fail("cannot open the log file " + options->log_output_file);
    }

    // Sockets report a vanished peer as an error, never as a signal that ends the server.
    std::signal(SIGPIPE, SIG_IGN);

    dev_frontend::ShellCommand command{*shell, g_get_home_dir(),
                                       dev_frontend::shell_environment(environ)};
    auto server =
        dev_frontend::Server::start(*options, std::move(*assets), std::move(command), log_fd);
    if (!server) return fail(server.error());

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Stop stop{server->get(), loop};
    guint term_source = g_unix_signal_add(SIGTERM, on_stop_signal, &stop);
    guint int_source = g_unix_signal_add(SIGINT, on_stop_signal, &stop);

    std::printf("%s%s/\n", dev_frontend::k_listening.data(), (*server)->origin().c_str());
    // Output to a pipe is block-buffered, so without the flush a program waiting for this line
    // would not see it while the loop runs.
    std::fflush(stdout);

    g_main_loop_run(loop);

    g_source_remove(term_source);
    g_source_remove(int_source);
    // The server goes before the log descriptor is closed, since its sessions write to it.
    server->reset();
    g_main_loop_unref(loop);
    if (log_fd >= 0) close(log_fd);
    return 0;
}
