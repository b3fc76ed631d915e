#pragma once

// The texts the program itself writes on standard error: start-up faults and the hand-over of
// a second start. The shell's and the bridge's texts live with them (shell/texts.*,
// bridge/texts.*).

#include <string>
#include <string_view>

namespace app::texts {

// A start-up fault: this prefix and the failure, as one line.
inline constexpr std::string_view k_start_failure_prefix = "VANTREL Terminal failed to start: ";
// The data folder could not be set up: this prefix and the system's reason.
inline constexpr std::string_view k_setup_failure_prefix = "Failed to setup app: ";
// The context builder failed: what it reported, then this line.
inline constexpr std::string_view k_context_failure_line =
    "VANTREL Terminal: building the application context failed during creation";
// The context thread could not be made: this prefix and the system error.
inline constexpr std::string_view k_thread_failure_prefix =
    "unable to create thread with 8MiB stack: ";

std::string invalid_package_version(std::string_view reason);
std::string invalid_frontend_location(std::string_view location);
std::string another_window_failed(std::string_view reason);

}  // namespace app::texts
