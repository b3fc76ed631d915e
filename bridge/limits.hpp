#pragma once

// The size limit of one call, on either transport.

#include <cstddef>

namespace bridge {

// A call whose body (custom scheme) or message text (post-message) is longer than this is
// refused before it is read or parsed. Well above what a front end sends in one call, and low
// enough that decoding one call cannot take the shell's memory far.
inline constexpr std::size_t k_max_call_size = std::size_t{64} * 1024 * 1024;

}  // namespace bridge
