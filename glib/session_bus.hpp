#pragma once

// Whether a session bus is there to be used (backend only).

#include <glib.h>

#include <string>

namespace glib {

// Asking GLib for the session bus when none is there would have it launch a bus of its own
// for this process; so the shell uses the bus only when its address is set or the user's
// runtime folder has one.
inline bool session_bus_available() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = g_get_user_runtime_dir();
    return runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace glib
