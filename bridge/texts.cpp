/*
 * Builds the error sentences for refused calls and undecodable messages. Each function passes its
 * fixed words and its arguments to concat, which joins them in order into a new string. Arguments
 * go in unescaped, so whoever puts such a text into a script has to quote it, as
 * console_error_script does.
 */
#include "bridge/texts.hpp"

#include "bridge/limits.hpp"
#include "bridge/names.hpp"

namespace bridge::texts {

namespace {

// Pieces may view temporaries such as a std::to_string result: these live until the calling
// expression ends, and the bytes are copied by then.
std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto piece : pieces) out.append(piece);
    return out;
}

}  // namespace

std::string call_too_large() {
    constexpr std::size_t k_mib = std::size_t{1024} * 1024;
    // Keeps the division below exact; a limit of one and a half MiB would otherwise be reported as
    // 1.
    static_assert(k_max_call_size % k_mib == 0);
    return concat({"the call is larger than the limit of ", std::to_string(k_max_call_size / k_mib),
                   " MiB for one call"});
}

std::string missing_header(std::string_view header_name) {
    return concat({"missing ", header_name, " header"});
}

std::string header_not_string(std::string_view what) {
    return concat({k_header_prefix, " ", what, " header value must be a string"});
}

std::string header_not_numeric(std::string_view what) {
    return concat({k_header_prefix, " ", what, " header value must be a numeric string"});
}

std::string content_type_not_implemented(std::string_view essence) {
    return concat({"content type ", essence, " is not implemented"});
}

std::string not_allowed_by_acl(std::string_view command_name) {
    return concat({"Command ", command_name, " not allowed by ACL"});
}

std::string plugin_not_found(std::string_view family) {
    return concat({"plugin ", family, " not found"});
}

std::string command_not_found(std::string_view name) {
    return concat({"Command ", name, " not found"});
}

std::string invalid_header(std::string_view name, std::string_view value) {
    return concat({"invalid header `", name, "` `", value, "`"});
}

}  // namespace bridge::texts

namespace bridge::texts {

std::string post_message_not_json(std::string_view reader_text) {
    return concat({"post message is not valid JSON: ", reader_text});
}

std::string post_message_missing(std::string_view member) {
    return concat({"post message has no `", member, "` member"});
}

// The kind completes the sentence, as in "post message member `callback` must be an unsigned
// 32-bit integer".
std::string post_message_wrong_type(std::string_view member, std::string_view kind) {
    return concat({"post message member `", member, "` must be ", kind});
}

}  // namespace bridge::texts
