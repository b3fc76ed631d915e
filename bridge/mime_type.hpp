#pragma once

// The essence ("type/subtype", lower case) of a MIME type string.

#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// https://mimesniff.spec.whatwg.org/#parse-a-mime-type, up to the essence: the parameters that
// follow can never make the parse fail, so they are not read.
std::optional<std::string> parse_mime_type_essence(std::string_view input);

}  // namespace bridge
