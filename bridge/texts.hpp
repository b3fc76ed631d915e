#pragma once

// Every text the bridge shows to a page or writes to standard error, defined once. Texts that
// name a command, a header or a type are built by the functions below from these pieces.

#include <string>
#include <string_view>

namespace bridge::texts {

// Transport level ("ipc" scheme), answered as plain text.
inline constexpr std::string_view k_method_not_allowed = "only POST and OPTIONS are allowed";
inline constexpr std::string_view k_webview_gone = "failed to acquire webview reference";
inline constexpr std::string_view k_unknown_content_type = "unknown content type";
inline constexpr std::string_view k_missing_origin = "missing Origin header";
inline constexpr std::string_view k_origin_not_string = "Origin header value must be a string";
inline constexpr std::string_view k_origin_not_url = "Origin header is not a valid URL";

// "the call is larger than the limit of 64 MiB for one call": the body of the 500 reply to an
// over-long call on the custom scheme, and the console error for an over-long post-message.
std::string call_too_large();

// Dispatch and the channel plugin, delivered to the page as JSON strings.
inline constexpr std::string_view k_missing_channel_id = "missing channel id header";
inline constexpr std::string_view k_data_not_found = "data not found";

// Post-message transport.
inline constexpr std::string_view k_page_url_not_url = "the page URL is not a valid URL";

// The one standard-error line for a call that carries the wrong invoke key.
inline constexpr std::string_view k_wrong_invoke_key =
    "VANTREL Terminal: ignored a bridge call with a wrong invoke key";

// "missing <header name> header"
std::string missing_header(std::string_view header_name);
// "<prefix> <what> header value must be a string", what is "invoke key", "callback", "error"
std::string header_not_string(std::string_view what);
// "<prefix> <what> header value must be a numeric string"
std::string header_not_numeric(std::string_view what);
// "content type <essence> is not implemented"
std::string content_type_not_implemented(std::string_view essence);
// "Command <full name> not allowed by ACL"
std::string not_allowed_by_acl(std::string_view command_name);
// "plugin <family> not found"
std::string plugin_not_found(std::string_view family);
// "Command <name> not found"
std::string command_not_found(std::string_view name);
// "invalid header `<name>` `<value>`"
std::string invalid_header(std::string_view name, std::string_view value);

}  // namespace bridge::texts

namespace bridge::texts {

// Post-message decoding failures, shown in the page's console.
// "post message is not valid JSON: <the JSON reader's text>"
std::string post_message_not_json(std::string_view reader_text);
inline constexpr std::string_view k_post_message_not_object = "post message is not a JSON object";
// "post message has no `<member>` member"
std::string post_message_missing(std::string_view member);
// "post message member `<member>` must be <kind>"
std::string post_message_wrong_type(std::string_view member, std::string_view kind);

}  // namespace bridge::texts
