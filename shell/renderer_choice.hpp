#pragma once

// Which WebKit renderer the machine gets. WebKit's default DMA-BUF renderer needs a GPU render
// node to pay off; without one it falls back to software GL, which on these machines starts
// about 1.5 times slower and uses about 1.45 times the memory of the shared-memory path. So with
// no usable render node the shell asks for the shared-memory path, unless the user already chose
// a renderer through WebKit's own environment variables.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// WebKit's variables that choose a renderer; any one of them set is the user's choice.
inline constexpr std::string_view renderer_variables[] = {
    "WEBKIT_DISABLE_DMABUF_RENDERER",   "WEBKIT_FORCE_DMABUF_RENDERER",
    "WEBKIT_DMABUF_RENDERER_FORCE_SHM", "WEBKIT_DISABLE_COMPOSITING_MODE",
    "WEBKIT_FORCE_COMPOSITING_MODE",    "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
};

// The variable to set (name, value), or none. `lookup` reads the environment.
std::optional<std::pair<std::string, std::string>> choose_renderer(
    const std::function<const char*(const char*)>& lookup, bool has_render_node);

// Whether a GPU render node (/dev/dri/renderD*) can be opened for reading and writing.
bool has_usable_render_node();

// Applies the choice to this process's environment before WebKit starts its processes.
void apply_renderer_choice();

}  // namespace shell
