#pragma once

// The one way work is handed to the thread that runs the default main loop. The loop owns each
// task from the moment it is handed over: a task that never runs (its source removed, the loop
// gone) is still freed, and so is everything it holds.

#include <functional>

namespace glib {

// Runs `task` on the loop's thread: at once when called there, otherwise from an idle source
// at default priority that wakes the loop. For replies that may come from any thread.
void invoke_on_main_loop(std::function<void()> task);

// Runs `task` on the loop's thread from its next turn, never inside the call, from any thread;
// tasks posted one after another run in that order. For work that must not run inside the
// caller (which may be a signal handler of an object the task destroys).
void post_to_main_loop(std::function<void()> task);

}  // namespace glib
