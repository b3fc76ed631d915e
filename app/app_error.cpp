/*
 * Renders an error as kind("message"), escaping quotes, backslashes and newlines so that it stays
 * on one line.
 */
#include "app/app_error.hpp"

namespace app {

std::string AppError::debug() const {
    std::string out = kind + "(\"";
    for (char c : message) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\")";
}

}  // namespace app
