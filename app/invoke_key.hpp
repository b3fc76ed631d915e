#pragma once

#include <string>

#include "base/result.hpp"

namespace app {

// The run's invoke key: 16 bytes from the system's cryptographic random source, Z85-encoded into 20
// characters. Every bridge call must carry it.
base::Result<std::string> make_invoke_key();

}  // namespace app
