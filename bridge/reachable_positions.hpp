#pragma once

// The matching core shared by the label globs and the URL patterns: a pattern is run over all
// reachable positions of the input at once, one flag per position, so matching is linear in the
// input for every token and no input makes it backtrack.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bridge {

// Positions reachable in an input of `size` bytes, one flag per position 0..size.
using Reachable = std::vector<char>;

inline bool any_reachable(const Reachable& reachable) {
    return std::find(reachable.begin(), reachable.end(), 1) != reachable.end();
}

// From every reachable position, any run of characters: every later position is reachable.
inline void spread_any_run(Reachable& reachable) {
    auto first = std::find(reachable.begin(), reachable.end(), 1);
    std::fill(first, reachable.end(), 1);
}

}  // namespace bridge
