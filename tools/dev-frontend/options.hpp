#pragma once

// The command line of vantrel-dev-frontend.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace dev_frontend {

struct Options {
    std::uint16_t port = 7681;         // 0: let the system pick a free port
    std::string tls_certificate_file;  // both empty: plain HTTP
    std::string tls_key_file;
    std::string shell;            // empty: $SHELL, else /bin/bash
    std::string log_output_file;  // empty: no log
    std::string assets_dir;       // empty: the folder the build filled
    bool show_help = false;

    bool uses_tls() const { return !tls_certificate_file.empty(); }
};

// Parses the arguments after the program name. Accepts "--name value" and "--name=value".
base::Result<Options> parse_options(const std::vector<std::string_view>& arguments);

}  // namespace dev_frontend
