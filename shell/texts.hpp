#pragma once

// Every text the shell shows to a page or reports as a failure, defined once. Texts that name a
// label, an address or a folder are built by the functions below.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell::texts {

// Page addresses.
inline constexpr std::string_view k_data_url_refusal =
    "data URLs are not supported without the `webview-data-url` feature.";
inline constexpr std::string_view k_invalid_builtin_app_url = "invalid built-in app URL";
// "invalid page address `<address>`"
std::string invalid_page_address(std::string_view address);

// Creating a window, in the order the checks run.
// "a webview with label `<label>` already exists"
std::string webview_label_taken(std::string_view label);
// "a window with label `<label>` already exists"
std::string window_label_taken(std::string_view label);
// "parent window `<label>` does not exist"
std::string parent_window_missing(std::string_view label);
inline constexpr std::string_view k_invalid_proxy_url = "Invalid proxy url";
inline constexpr std::string_view k_window_not_created = "the window could not be created";
// "<system error> (os error <number>): <folder>", for a data or cache folder not made
std::string folder_not_made(int error_number, std::string_view folder);

// Starting the shell: "cannot open display: <display or (none)>".
std::string cannot_open_display(std::string_view display);
// The one line when the connection to the display breaks:
// "<product>: lost the connection to the display <display>".
std::string display_lost(std::string_view product_name, std::string_view display);

// The application scheme's answer to a path with no asset: "asset not found: <path>".
inline constexpr std::string_view k_asset_not_found_prefix = "asset not found: ";

// The error a held scheme request is finished with when newer ones push it out.
inline constexpr std::string_view k_request_dropped = "request dropped";

// The question before a link opens in another application.
// "Open a “<scheme>:” link?"
std::string external_link_title(std::string_view scheme);
// "Open this link with <application>?", or "Open this link in another application?" when the
// desktop names none.
std::string external_link_question(std::string_view application);
// The address as the dialog shows it, then who asked and what happens.
std::string external_link_details(std::string_view shown_address);
inline constexpr std::string_view k_external_link_cancel = "_Cancel";
inline constexpr std::string_view k_external_link_open = "_Open";

// The shell's page when the front end could not be loaded (plain text; the page escapes it).
inline constexpr std::string_view k_unreachable_title = "The terminal cannot be reached";
// "<product> could not load <host> (<reason>)."
std::string unreachable_cause(std::string_view product, std::string_view host,
                              std::string_view reason);
// "It tries again by itself in <n> seconds, and at once when the network comes back."
std::string unreachable_next_try(std::chrono::seconds next_try);
inline constexpr std::string_view k_unreachable_try_now = "To try now, press F5.";
inline constexpr std::string_view k_certificate_title =
    "The terminal\u2019s certificate is not trusted";
// "The connection to <host> was stopped because its certificate <problems>. ..."
std::string certificate_cause(std::string_view host, std::string_view problems);
// "This is not an outage: ... so <product> does not keep trying. It tries once more when ..."
std::string certificate_not_retried(std::string_view product);
inline constexpr std::string_view k_certificate_try_now =
    "To try again now, press F5. If this keeps happening, the network may be intercepting "
    "secure connections; ask whoever runs it.";
// What is wrong with the certificate, each as the end of "its certificate ...".
inline constexpr std::string_view k_certificate_unknown_ca =
    "is not signed by an authority this computer trusts";
inline constexpr std::string_view k_certificate_bad_identity = "belongs to another address";
inline constexpr std::string_view k_certificate_expired = "has expired";
inline constexpr std::string_view k_certificate_not_activated = "is not valid yet";
inline constexpr std::string_view k_certificate_revoked = "was revoked";
inline constexpr std::string_view k_certificate_insecure = "uses an insecure algorithm";
inline constexpr std::string_view k_certificate_unchecked = "could not be checked";

// The find bar.
inline constexpr std::string_view k_find_placeholder = "Find in page";
inline constexpr std::string_view k_find_not_found = "Not found";
// "1 match", "<n> matches"
std::string find_matches(unsigned count);

// Windows: the dialog shown when no web-view engine is available, its link (the engine vendor's
// download page), and what creating the web view then fails with.
inline constexpr std::string_view k_engine_download_url =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
inline constexpr std::string_view k_missing_engine_title = "Error";
inline constexpr std::string_view k_missing_engine_first_line =
    "Could not find the WebView2 Runtime.";
inline constexpr std::string_view k_missing_engine_download_lead =
    "Make sure it is installed or download it from ";
inline constexpr std::string_view k_missing_engine_other_account =
    "You may have it installed on another user account, but it is not available for this one.";
inline constexpr std::string_view k_engine_not_found =
    "Could not find the webview runtime, make sure it is installed";
inline constexpr std::string_view k_no_engine_chosen = "no web-view engine was chosen";

}  // namespace shell::texts
