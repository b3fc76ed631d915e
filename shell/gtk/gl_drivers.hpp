#pragma once

namespace shell {

// On the shared-memory path nothing in the shell's own process draws with GL: the page's process
// paints and hands over finished frames. Yet WebKit's main process asks EGL once, as the first
// page's process starts, which render node that process should use, and that loads the GL driver
// here: without a GPU, Mesa's software driver and LLVM with it, about 8 MiB of private memory kept
// for the whole run, loaded while the page's process waits for its start-up parameters. The
// system's EGL (libglvnd) reads its list of drivers once, at its first use in a process. This
// makes that first use now, with the list pointed at a folder that does not exist, and puts the
// environment back as it was: EGL in this process then has no driver to load, and WebKit finds
// no render node, as it would on this machine anyway. The page's process, started later with the
// environment as it was, gets its drivers as before. Nothing happens where the user set the
// list's own variables. Call it before any other thread runs, and only where the shell chose the
// shared-memory path (apply_renderer_choice).
void keep_gl_drivers_out_of_this_process();

}  // namespace shell
