#pragma once

// The JSON reader's walk over a whole value, for the decoders that read with the reader itself.

#include <simdjson.h>

#include <cstddef>

namespace bridge {

// The depth the reader is given room for (a little more than the walk allows, so that the walk
// refuses a deeper text with the reader's depth error first).
std::size_t json_reader_depth();

// Reads every part of the value (its nesting depth given, the root's is 1) so that nothing goes
// unchecked.
simdjson::error_code walk_json_value(simdjson::ondemand::value value, std::size_t depth);

// The whole document: every value, and nothing after the root value.
simdjson::error_code walk_json_document(simdjson::ondemand::document& document);

}  // namespace bridge
