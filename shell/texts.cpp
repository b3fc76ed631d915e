/*
 * Fills fixed English wording with the pieces a caller passes and returns a new string each time;
 * the functions share no state of their own and don't depend on call order. The pieces go in
 * exactly as given, with nothing escaped or shortened, so a caller that puts a text into markup
 * has to escape it first.
 */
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
    // The number must be an errno value, since strerror looks it up: on Linux, 13 gives
    // "Permission denied (os error 13): " and then the folder.
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           "): " + std::string(folder);
}

std::string cannot_open_display(std::string_view display) {
    return "cannot open display: " + std::string(display.empty() ? "(none)" : display);
}

std::string external_link_title(std::string_view scheme) {
    // The colon and the curly quotes are added here, so the scheme comes without its colon:
    // "mailto" gives “mailto:”.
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

std::string unreachable_cause(std::string_view product, std::string_view host,
                              std::string_view reason) {
    std::string text = std::string(product) + " could not load " + std::string(host);
    // An empty reason leaves out the brackets too. The full stop follows either way, so a reason
    // should not bring its own.
    if (!reason.empty()) text += " (" + std::string(reason) + ")";
    return text + ".";
}

std::string unreachable_next_try(std::chrono::seconds next_try) {
    // Zero or a negative wait is shown as 1, so the page never promises a try "in 0 seconds"; 1
    // also selects the singular.
    long long n = next_try.count() < 1 ? 1 : next_try.count();
    return "It tries again by itself in " + std::to_string(n) + (n == 1 ? " second" : " seconds") +
           ", and at once when the network comes back.";
}

std::string certificate_cause(std::string_view host, std::string_view problems) {
    return "The connection to " + std::string(host) + " was stopped because its certificate " +
           std::string(problems) + ". Nothing was sent to it.";
}

std::string certificate_not_retried(std::string_view product) {
    return "This is not an outage: trying again will not change the certificate, so " +
           std::string(product) +
           " does not keep trying. It tries once more when the network changes, since on another "
           "network the connection may reach the real terminal.";
}

std::string find_matches(unsigned count) {
    // Only 1 is singular; zero reads "0 matches".
    return count == 1 ? "1 match" : std::to_string(count) + " matches";
}

std::string display_lost(std::string_view product_name, std::string_view display) {
    return std::string(product_name) + ": lost the connection to the display " +
           std::string(display);
}

}  // namespace shell::texts
