#pragma once

// The page scripts as compiled into the program; the build generates their definitions from the
// .js files of this folder.

#include <string_view>

namespace bridge::scripts {

extern const std::string_view ipc_shim_js;
extern const std::string_view init_js;
extern const std::string_view transport_js;
extern const std::string_view metadata_js;
extern const std::string_view bridge_js;
extern const std::string_view path_js;
extern const std::string_view event_js;
extern const std::string_view drag_region_js;

}  // namespace bridge::scripts
