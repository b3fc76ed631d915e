#pragma once

// JSON string literals for values that the shell writes into page scripts. Besides what JSON
// requires, the literal escapes "<", ">" and "&" (so "</script>" or "<!--" cannot end or change a
// script element) and U+2028 and U+2029 (line terminators in older script grammars). Input that is
// not valid UTF-8 is decoded as the Encoding Standard's UTF-8 decoder does, each error becoming
// U+FFFD, so the literal is always valid UTF-8.

#include <string>
#include <string_view>

namespace bridge {

void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

}  // namespace bridge
