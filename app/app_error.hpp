#pragma once

#include <string>

namespace app {

// A start-up failure: `kind` names the step, `message` says what went wrong. The display text
// is the message; the debug rendering names the step as well.
struct AppError {
    std::string kind;
    std::string message;

    const std::string& display() const { return message; }
    std::string debug() const;
};

}  // namespace app
