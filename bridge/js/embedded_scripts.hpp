#pragma once

// The page scripts as compiled into the program; the build generates their definitions from the
// .js files of this folder.

#include <string_view>

namespace bridge::scripts {

extern const std::string_view k_ipc_shim_js;
extern const std::string_view k_init_js;
extern const std::string_view k_transport_js;
extern const std::string_view k_metadata_js;
extern const std::string_view k_bridge_js;
extern const std::string_view k_path_js;
extern const std::string_view k_event_js;
extern const std::string_view k_drag_region_js;

}  // namespace bridge::scripts
