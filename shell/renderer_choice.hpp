#pragma once

// Which WebKit renderer the machine gets, and whether pages get WebGL with it.
//
// WebKit's default DMA-BUF renderer needs a GPU render node to pay off; without one it
// composites with software GL, which on these machines starts a terminal page later, uses more
// memory and takes several times as long from a key press to its echo on screen as the
// shared-memory path, where the engine draws without compositing. So with no usable render node
// the shell asks for the shared-memory path, unless the user already chose a renderer through
// WebKit's own environment variables.
//
// Without compositing, a WebGL canvas reaches the screen one frame late: a terminal that draws
// with WebGL shows a command's last output and the next prompt only after the next key. So
// whenever the engine draws without compositing (the shell's choice or the user's), pages get
// no WebGL; front ends then fall back to their canvas or DOM renderer, as they do in a browser
// without a GPU. See BENCHMARKS.md for the figures.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// WebKit's variables that choose a renderer; any one of them set is the user's choice.
inline constexpr std::string_view k_renderer_variables[] = {
    "WEBKIT_DISABLE_DMABUF_RENDERER",   "WEBKIT_FORCE_DMABUF_RENDERER",
    "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "WEBKIT_DISABLE_COMPOSITING_MODE",
    "WEBKIT_FORCE_COMPOSITING_MODE",    "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
};

using EnvironmentLookup = std::function<const char*(const char*)>;

// The variable to set (name, value), or none. `lookup` reads the environment.
std::optional<std::pair<std::string, std::string>> choose_renderer(const EnvironmentLookup& lookup,
                                                                   bool has_render_node);

// On the shared-memory path nothing GTK draws in the shell's own process uses GL. Yet GTK, on a
// display where no GTK program has run yet, first loads the GL driver to learn which visuals it
// supports (without a GPU: Mesa's software driver, and LLVM with it), about 0.1 s of the first
// start on such a display. So where the shell chooses the shared-memory path (choose_renderer),
// it also turns GTK's GL off (GDK_GL=disable), unless the user set GDK_GL.
std::vector<std::pair<std::string, std::string>> choose_main_process_settings(
    const EnvironmentLookup& lookup, bool has_render_node);

// Whether pages get WebGL in the environment `lookup` reads (after the choice is applied): not
// when it makes the engine draw without compositing (WEBKIT_DISABLE_DMABUF_RENDERER or
// WEBKIT_DISABLE_COMPOSITING_MODE set to anything but "0", as WebKit reads them).
bool webgl_enabled(const EnvironmentLookup& lookup);

// Whether a GPU render node (/dev/dri/renderD*) can be opened for reading and writing.
bool has_usable_render_node();

// Applies the renderer choice and the main process's settings to this process's environment,
// before GTK and WebKit start. True when the shell chose the shared-memory path.
bool apply_renderer_choice();

// webgl_enabled() for this process's environment.
bool webgl_enabled_here();

}  // namespace shell
