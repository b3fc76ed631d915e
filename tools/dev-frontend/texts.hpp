/*
 * Holds fixed wording as compile-time string views over literals, so using one allocates nothing
 * and the inline definitions can be included from several source files without clashing. Some
 * entries are whole messages, while those ending in a space are prefixes that expect a value
 * straight after them. Apart from the usage text, none ends in a newline, so whatever prints a
 * line has to add it.
 */
#pragma once

// Texts the development front end shows: command-line errors, refusals and log lines.

#include <string_view>

namespace dev_frontend {

// Command line.
inline constexpr std::string_view k_usage =
    "usage: vantrel-dev-frontend [--port N] [--tls-cert FILE --tls-key FILE] [--shell PATH]\n"
    "                            [--log-output FILE] [--assets DIR] [--renderer webgl|dom]\n"
    "\n"
    "Serves a web terminal on 127.0.0.1:N (default 7681; 0 picks a free port) and gives each\n"
    "page that connects a shell of the user who started it.\n"
    "\n"
    "  --port N           TCP port on 127.0.0.1 (0: any free port; the URL is printed)\n"
    "  --tls-cert FILE    serve HTTPS and WSS with this PEM certificate...\n"
    "  --tls-key FILE     ...and this PEM private key\n"
    "  --shell PATH       shell to start (default: $SHELL, else /bin/bash)\n"
    "  --log-output FILE  append everything the shells print to FILE\n"
    "  --assets DIR       folder holding xterm.js, xterm.css, addon-fit.js and addon-webgl.js\n"
    "                     (default: the one the build filled)\n"
    "  --renderer NAME    how the page draws by default: webgl (the default; the DOM renderer\n"
    "                     where the browser has no WebGL 2) or dom; a page's ?renderer= wins\n";
inline constexpr std::string_view k_unknown_option = "unknown option: ";
inline constexpr std::string_view k_missing_value = "missing value for ";
// Zero belongs to the stated range because the usage text gives it a meaning, picking a free port;
// 65535 is the largest 16-bit port.
inline constexpr std::string_view k_invalid_port = "invalid port (expected 0 to 65535): ";
inline constexpr std::string_view k_tls_pair = "--tls-cert and --tls-key must be given together";
inline constexpr std::string_view k_empty_value = "empty value for ";
// The two names repeat those in the usage text, so a new renderer means changing both.
inline constexpr std::string_view k_invalid_renderer = "invalid renderer (expected webgl or dom): ";

// Refusals (HTTP bodies).
inline constexpr std::string_view k_refused_other_user =
    "refused: this terminal belongs to another user";
inline constexpr std::string_view k_refused_origin = "refused: WebSocket from a foreign origin";
inline constexpr std::string_view k_not_found = "not found";

// Messages from the page the server cannot act on.
inline constexpr std::string_view k_message_not_json = "message is not a JSON object";
inline constexpr std::string_view k_message_unknown_type = "unknown message type";
// The limits are plain text here, not derived from a constant, so they must be kept equal to the
// bounds actually enforced.
inline constexpr std::string_view k_message_bad_size = "resize needs cols and rows from 1 to 4096";

// Start-up.
inline constexpr std::string_view k_listening = "listening on ";
inline constexpr std::string_view k_missing_asset =
    "missing asset (build the dev front end first): ";

}  // namespace dev_frontend
