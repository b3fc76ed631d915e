#include "shell/gtk/display_loss.hpp"

#include <dirent.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/exit_code.hpp"
#include "shell/texts.hpp"

namespace shell {
namespace {

// Made when the handler is installed, so that the handler itself builds nothing.
std::string* lost_line = nullptr;

// The parent of a process, from /proc/<pid>/stat ("pid (name) state ppid ..."), or -1.
pid_t parent_of(const char* pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    FILE* file = std::fopen(path, "re");
    if (!file) return -1;
    char stat[512];
    std::size_t n = std::fread(stat, 1, sizeof stat - 1, file);
    std::fclose(file);
    stat[n] = '\0';
    // The name may hold anything but ends at the last ')'.
    std::string_view text(stat, n);
    auto close = text.rfind(')');
    if (close == std::string_view::npos || close + 4 >= text.size()) return -1;
    return static_cast<pid_t>(std::strtol(stat + close + 4, nullptr, 10));
}

void end_child_processes() {
    DIR* proc = opendir("/proc");
    if (!proc) return;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        if (parent_of(entry->d_name) == self)
            kill(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)), SIGKILL);
    }
    closedir(proc);
}

int on_x_io_error(Display*) {
    end_child_processes();
    if (lost_line) {
        std::fwrite(lost_line->data(), 1, lost_line->size(), stderr);
        std::fflush(stderr);
    }
    _exit(k_exit_code_fatal);
}

}  // namespace

void treat_display_loss_as_fatal(std::string_view product_name) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    delete lost_line;
    lost_line = new std::string(texts::display_lost(product_name, gdk_display_get_name(display)));
    *lost_line += '\n';
    XSetIOErrorHandler(on_x_io_error);
}

}  // namespace shell
