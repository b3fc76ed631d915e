#pragma once

#include <string_view>

#include "shell/exit_code.hpp"

namespace app {

using shell::k_exit_code_fatal;

// Writes the message and a newline to standard error and ends the process with exit_code_fatal.
// Used only where no caller can take the failure as a value (a broken lock, a system call that
// cannot fail failing).
[[noreturn]] void fatal(std::string_view message);

}  // namespace app
