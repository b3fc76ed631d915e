#pragma once

// The shell's own page scripts as compiled into the program; the build generates their
// definitions from the .js files of js/.

#include <string_view>

namespace shell::scripts {

extern const std::string_view k_history_keys_js;

}  // namespace shell::scripts
