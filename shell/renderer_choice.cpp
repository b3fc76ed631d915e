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
        if (lookup(std::string(name).c_str()) != nullptr) return std::nullopt;
    }
    if (has_render_node) return std::nullopt;
    return std::make_pair(std::string("WEBKIT_DISABLE_DMABUF_RENDERER"), std::string("1"));
}

bool webgl_enabled(const EnvironmentLookup& lookup) {
    return !switched_on(lookup, "WEBKIT_DISABLE_DMABUF_RENDERER") &&
           !switched_on(lookup, "WEBKIT_DISABLE_COMPOSITING_MODE");
}

bool has_usable_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (!entry.path().filename().string().starts_with("renderD")) continue;
        int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

void apply_renderer_choice() {
    auto choice = choose_renderer([](const char* name) { return std::getenv(name); },
                                  has_usable_render_node());
    if (choice) ::setenv(choice->first.c_str(), choice->second.c_str(), 0);
}

bool webgl_enabled_here() {
    return webgl_enabled([](const char* name) { return std::getenv(name); });
}

}  // namespace shell
