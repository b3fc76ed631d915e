#include "shell/texts.hpp"

#include <cstring>

namespace shell::texts {

std::string invalid_page_address(std::string_view address) {
    return "invalid page address `" + std::string(address) + "`";
}

std::string webview_label_taken(std::string_view label) {
    return "a webview with label `" + std::string(label) + "` already exists";
}

std::string window_label_taken(std::string_view label) {
    return "a window with label `" + std::string(label) + "` already exists";
}

std::string parent_window_missing(std::string_view label) {
    return "parent window `" + std::string(label) + "` does not exist";
}

std::string folder_not_made(int error_number, std::string_view folder) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           "): " + std::string(folder);
}

std::string cannot_open_display(std::string_view display) {
    return "cannot open display: " + std::string(display.empty() ? "(none)" : display);
}

std::string external_link_title(std::string_view scheme) {
    return "Open a \u201c" + std::string(scheme) + ":\u201d link?";
}

std::string external_link_question(std::string_view application) {
    if (application.empty()) return "Open this link in another application?";
    return "Open this link with " + std::string(application) + "?";
}

std::string external_link_details(std::string_view shown_address) {
    return std::string(shown_address) +
           "\n\nThe page asked to open it. Nothing opens unless you choose Open.";
}

std::string find_matches(unsigned count) {
    return count == 1 ? "1 match" : std::to_string(count) + " matches";
}

}  // namespace shell::texts
