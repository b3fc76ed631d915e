#pragma once

// The terminal page's own files, compiled in from web/ (the xterm.js files are read from the
// assets folder the build fills).

#include <string_view>

namespace dev_frontend::page {

extern const std::string_view k_index_html;
extern const std::string_view k_terminal_js;
extern const std::string_view k_terminal_css;

}  // namespace dev_frontend::page
