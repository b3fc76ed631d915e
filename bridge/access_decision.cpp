/*
 * Decides which access table entries grant a command to a caller, by looking the command up in the
 * denied list and then in the allowed list. Entries are copied into the result, so it stays valid
 * apart from the table.
 */
#include "bridge/access_decision.hpp"

#include <algorithm>
#include <string>

namespace bridge {

bool context_matches(const CallerContext& context, const OriginClass& origin) {
    // One local and one remote side never match. Past this line both are remote, which the
    // dereferences below rely on.
    if (context.is_local() || origin.is_local()) return context.is_local() && origin.is_local();
    return context.remote_pattern()->matches(*origin.remote_url());
}

namespace {

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const GlobPattern& pattern) { return pattern.matches(label); });
}

}  // namespace

std::optional<std::vector<AccessEntry>> decide(const AccessTable& table, std::string_view command,
                                               std::string_view window_label,
                                               std::string_view webview_label,
                                               const OriginClass& origin) {
    const std::string key(command);

    // 1.
    if (auto denied = table.denied.find(key); denied != table.denied.end()) {
        // Window and web view patterns play no part here: one denied entry with a matching context
        // outweighs every allowed entry.
        if (std::any_of(
                denied->second.begin(), denied->second.end(),
                [&](const AccessEntry& entry) { return context_matches(entry.context, origin); }))
            return std::nullopt;
    }

    // 2.
    auto allowed = table.allowed.find(key);
    if (allowed == table.allowed.end()) return std::nullopt;

    // 3.
    std::vector<AccessEntry> kept;
    for (const auto& entry : allowed->second) {
        if (!context_matches(entry.context, origin)) continue;
        // Either label is enough, and an entry whose two pattern lists are both empty is never
        // kept.
        if (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label))
            kept.push_back(entry);
    }

    // 4.
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace bridge
