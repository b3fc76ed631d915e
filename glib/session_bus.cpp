/*
 * Looks for a non-empty bus address in the environment first, then for a "bus" entry in the user's
 * runtime folder.
 */
#include "glib/session_bus.hpp"

#include <glib.h>

#include <string>

namespace glib {

bool session_bus_available() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = g_get_user_runtime_dir();
    return runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace glib
