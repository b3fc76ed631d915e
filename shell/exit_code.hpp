#pragma once

// The exit code of a run that ends in a fatal fault: a window that could not be set up when the
// loop started, or a start-up failure of the application around the shell.

namespace shell {

inline constexpr int k_exit_code_fatal = 101;

}  // namespace shell
