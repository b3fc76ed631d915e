#pragma once

// Punycode, the bootstring encoding of internationalised domain labels.
// https://www.rfc-editor.org/rfc/rfc3492

#include <optional>
#include <string>
#include <string_view>

namespace url {

// https://www.rfc-editor.org/rfc/rfc3492#section-6.3
// Encodes the code points of a UTF-8 label (without the "xn--" prefix); nullopt on overflow
// or when `label` is not valid UTF-8.
std::optional<std::string> punycode_encode(std::string_view label);

// https://www.rfc-editor.org/rfc/rfc3492#section-6.2
// Decodes a label (without the "xn--" prefix) to UTF-8; nullopt when it is not valid Punycode.
std::optional<std::string> punycode_decode(std::string_view label);

}  // namespace url
