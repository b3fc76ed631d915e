#include "shell/gtk/gl_drivers.hpp"

#include <EGL/egl.h>
#include <glib.h>

namespace shell {
namespace {

constexpr const char* k_vendor_files = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* k_vendor_dirs = "__EGL_VENDOR_LIBRARY_DIRS";
constexpr const char* k_no_vendor_dir = "/nonexistent/glvnd/egl_vendor.d";

}  // namespace

void keep_gl_drivers_out_of_this_process() {
    if (g_getenv(k_vendor_files) != nullptr || g_getenv(k_vendor_dirs) != nullptr) return;
    g_setenv(k_vendor_dirs, k_no_vendor_dir, TRUE);
    // The client extensions are what EGL answers before any display: asking reads the list.
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    g_unsetenv(k_vendor_dirs);
}

}  // namespace shell
