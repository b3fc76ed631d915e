#include "app/fatal.hpp"

#include <unistd.h>

#include <string>

namespace app {

void fatal(std::string_view message) {
    std::string line(message);
    line += '\n';
    // write(2) rather than stdio: this may run with locks of other threads held.
    std::size_t off = 0;
    while (off < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
    }
    ::_exit(k_exit_code_fatal);
}

}  // namespace app
