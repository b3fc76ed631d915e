/*
 * Composes the error lines that embed a reason or a location; each view is copied into a new
 * string, so the result outlives its argument.
 */
#include "app/texts.hpp"

namespace app::texts {

std::string invalid_package_version(std::string_view reason) {
    return "invalid package version: " + std::string(reason);
}

std::string invalid_frontend_location(std::string_view location) {
    return "invalid front-end location `" + std::string(location) + "`";
}

std::string another_window_failed(std::string_view reason) {
    return "VANTREL Terminal: could not open another window: " + std::string(reason);
}

}  // namespace app::texts
