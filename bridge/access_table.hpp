#pragma once

// The access table: which page may run which command, from which origin, in which window and
// web view. The program's table is compiled in and read-only; a default-constructed table is
// the one the program carries: nothing allowed, nothing denied, application commands not gated
// for local callers.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/glob_pattern.hpp"
#include "bridge/url_pattern.hpp"

namespace bridge {

// Who may use an entry: a page of a local origin, or a remote page whose URL matches.
class CallerContext {
public:
    CallerContext() = default;  // local
    static CallerContext local() { return CallerContext(); }
    static CallerContext remote(UrlPattern pattern) { return CallerContext(std::move(pattern)); }

    bool is_local() const { return !m_remote.has_value(); }
    // Present exactly when the context is remote.
    const std::optional<UrlPattern>& remote_pattern() const { return m_remote; }

private:
    explicit CallerContext(UrlPattern pattern) : m_remote(std::move(pattern)) {}
    std::optional<UrlPattern> m_remote;
};

struct AccessEntry {
    CallerContext context;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
};

struct AccessTable {
    // Keyed by the full command name, e.g. "plugin:window|set_title".
    std::map<std::string, std::vector<AccessEntry>> allowed;
    std::map<std::string, std::vector<AccessEntry>> denied;
    // When set, application commands from local origins pass through the gate as well.
    bool application_commands_gated = false;
};

}  // namespace bridge
