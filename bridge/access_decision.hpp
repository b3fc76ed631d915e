#pragma once

// The access decision: which entries of the access table grant a command to a caller.

#include <optional>
#include <string_view>
#include <vector>

#include "bridge/access_table.hpp"
#include "bridge/origin_class.hpp"

namespace bridge {

// A context matches when both are local, or both remote and the entry's URL pattern matches
// the caller's URL.
bool context_matches(const CallerContext& context, const OriginClass& origin);

// 1. A denied entry whose context matches the caller: none.
// 2. No allowed list for the command: none.
// 3. Keep each allowed entry whose context matches and for which some web-view pattern matches
//    the web view label or some window pattern matches the window label.
// 4. The kept entries in the list's order; none when nothing is kept.
std::optional<std::vector<AccessEntry>> decide(const AccessTable& table, std::string_view command,
                                               std::string_view window_label,
                                               std::string_view webview_label,
                                               const OriginClass& origin);

}  // namespace bridge
