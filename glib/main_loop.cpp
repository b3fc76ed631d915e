/*
 * Wraps each task in a heap copy that GLib carries as callback data. The destroy notify frees it,
 * not the callback, so a task that never runs is freed too.
 */
#include "glib/main_loop.hpp"

#include <glib.h>

#include <utility>

namespace glib {
namespace {

using Task = std::function<void()>;

gboolean on_task_due_cb(gpointer data) {
    (*static_cast<Task*>(data))();
    // Ends the source, so a task runs only once.
    return G_SOURCE_REMOVE;
}

void free_task_cb(gpointer data) {
    delete static_cast<Task*>(data);
}

}  // namespace

void invoke_on_main_loop(Task task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, on_task_due_cb,
                               new Task(std::move(task)), free_task_cb);
}

void post_to_main_loop(Task task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, on_task_due_cb, new Task(std::move(task)), free_task_cb);
}

}  // namespace glib
