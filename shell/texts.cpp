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

}  // namespace shell::texts
