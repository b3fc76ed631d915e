/*
 * Decides, before WebKit reads its environment, whether to turn off its DMA-BUF renderer, which
 * happens when no render node can be opened. The choosing functions are pure and take a lookup,
 * while apply_renderer_choice() feeds them the real environment and writes the result. It should
 * run before other threads exist, since setenv is not safe alongside concurrent getenv calls.
 */
#include "shell/renderer_choice.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace shell {

namespace {

// WebKit's reading of its switches: set and not "0".
bool switched_on(const EnvironmentLookup& lookup, const char* name) {
    const char* value = lookup(name);
    return value != nullptr && std::string_view(value) != "0";
}

}  // namespace

std::optional<std::pair<std::string, std::string>> choose_renderer(const EnvironmentLookup& lookup,
                                                                   bool has_render_node) {
    for (std::string_view name : k_renderer_variables) {
        // Being set is enough, even to "0" or an empty value: a choice already made in the
        // environment is left alone.
        if (lookup(std::string(name).c_str()) != nullptr) return std::nullopt;
    }
    if (has_render_node) return std::nullopt;
    return std::make_pair(std::string("WEBKIT_DISABLE_DMABUF_RENDERER"), std::string("1"));
}

std::vector<std::pair<std::string, std::string>> choose_main_process_settings(
    const EnvironmentLookup& lookup, bool has_render_node) {
    std::vector<std::pair<std::string, std::string>> settings;
    if (!choose_renderer(lookup, has_render_node)) return settings;
    if (lookup("GDK_GL") == nullptr) settings.emplace_back("GDK_GL", "disable");
    return settings;
}

bool webgl_enabled(const EnvironmentLookup& lookup) {
    return !switched_on(lookup, "WEBKIT_DISABLE_DMABUF_RENDERER") &&
           !switched_on(lookup, "WEBKIT_DISABLE_COMPOSITING_MODE");
}

bool has_usable_render_node() {
    std::error_code ec;
    // With the error code overload, a missing directory yields an end iterator instead of
    // throwing, so the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (!entry.path().filename().string().starts_with("renderD")) continue;
        // Opening the node also tests this user's permissions, which its mere presence would not
        // show.
        int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

bool apply_renderer_choice() {
    auto lookup = [](const char* name) { return std::getenv(name); };
    bool render_node = has_usable_render_node();
    // The settings first: they are decided on the environment before the renderer is in it.
    auto settings = choose_main_process_settings(lookup, render_node);
    auto renderer = choose_renderer(lookup, render_node);
    if (renderer) settings.push_back(*renderer);
    // The final 0 keeps setenv from replacing a variable that already exists.
    for (const auto& [name, value] : settings) ::setenv(name.c_str(), value.c_str(), 0);
    return renderer.has_value();
}

bool webgl_enabled_here() {
    // Reads the environment at call time, so after apply_renderer_choice() has disabled the
    // renderer this returns false.
    return webgl_enabled([](const char* name) { return std::getenv(name); });
}

}  // namespace shell
