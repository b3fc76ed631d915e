#pragma once

// The command line of vantrel-dev-frontend.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace dev_frontend {

// How the page draws the terminal: xterm.js's WebGL addon (falling back to the DOM renderer where
// the browser has no WebGL 2) or its DOM renderer. The page's own ?renderer= overrides it.
enum class Renderer { WebGL, Dom };

struct Options {
    std::uint16_t port = 7681;         // 0: let the system pick a free port
    std::string tls_certificate_file;  // both empty: plain HTTP
    std::string tls_key_file;
    std::string shell;            // empty: $SHELL, else /bin/bash
    std::string log_output_file;  // empty: no log
    std::string assets_dir;       // empty: the folder the build filled
    Renderer renderer = Renderer::WebGL;
    bool show_help = false;

    bool uses_tls() const { return !tls_certificate_file.empty(); }
};

// The name the page and the command line use: "webgl" or "dom".
std::string_view renderer_name(Renderer renderer);

// Parses the arguments after the program name. Accepts "--name value" and "--name=value".
base::Result<Options> parse_options(const std::vector<std::string_view>& arguments);

}  // namespace dev_frontend
