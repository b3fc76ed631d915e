#pragma once

// Links to schemes the engine cannot show (mailto:, tel:, ssh:, an editor's own scheme): the
// page stays, the person is asked, and only on their word does the desktop get the address.
// Pure rules; the web view asks with a native dialog and hands the address over.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Where a top-level navigation goes.
enum class LinkTarget {
    Engine,   // a scheme the engine loads itself (web pages, local files, the shell's own schemes)
    Desktop,  // another application's scheme: the person is asked before the desktop opens it
    Nowhere,  // no usable scheme at all: nothing loads and nothing is asked
};

// The scheme of `uri` in lower case ("mailto"), or none when it does not start with one.
std::optional<std::string> uri_scheme(std::string_view uri);

// Classifies a navigation target. The shell's own custom schemes count as the engine's.
LinkTarget link_target(std::string_view uri);

// The address as the dialog shows it: controls and invisible formatting characters replaced, at
// most `limit` characters (an ellipsis marks the cut), so a page cannot hide what opens.
std::string link_for_display(std::string_view uri, std::size_t limit = 160);

// When the person is asked. One question at a time: requests while the dialog is open are
// dropped. After a No (or the dialog closed), the same scheme is not asked about again for
// `refused_quiet`; a page that repeats the link in a loop gets at most one dialog.
class ExternalLinkGate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds k_refused_quiet{30};

    // The page asked to open a link of `scheme` at `now`: true when the person is to be asked
    // now (the gate is then busy until `answered`).
    bool ask(const std::string& scheme, Clock::time_point now);

    // The person's answer to the open question.
    enum class Answer { Open, Refuse };
    void answered(Answer answer, Clock::time_point now);

    bool asking() const { return m_asking.has_value(); }

private:
    std::optional<std::string> m_asking;
    // Schemes refused within the quiet span; entries older than that go at the next ask.
    std::map<std::string, Clock::time_point> m_refused;
};

}  // namespace shell
