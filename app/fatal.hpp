#pragma once

#include <string_view>

namespace app {

inline constexpr int exit_code_success = 0;
inline constexpr int exit_code_fatal = 101;

// Writes the message and a newline to standard error and ends the process with exit code 101.
// Used only where no caller can take the failure as a value (a broken lock, a system call that
// cannot fail failing).
[[noreturn]] void fatal(std::string_view message);

}  // namespace app
