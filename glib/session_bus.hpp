#pragma once

// Whether a session bus is there to be used.

namespace glib {

// Asking GLib for the session bus when none is there would have it launch a bus of its own
// for this process; so the bus is used only when its address is set or the user's runtime
// folder has one.
bool session_bus_available();

}  // namespace glib
