#include "shell/external_link.hpp"

#include <array>
#include <cstdint>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "bridge/names.hpp"

namespace shell {
namespace {

// Schemes the engine shows or handles itself. Everything else with a valid scheme belongs to
// another application.
constexpr std::array<std::string_view, 9> k_engine_schemes{
    "http", "https", "file", "data", "blob", "about", "javascript", "ws", "wss"};

bool is_invisible_or_control(std::uint32_t c) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return true;
    // Bidirectional overrides and isolates, zero-width characters, the byte-order mark: they
    // could make the shown address read differently from the one that opens.
    if ((c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
        (c >= 0x2060 && c <= 0x2069) || c == 0xfeff)
        return true;
    return false;
}

}  // namespace

std::optional<std::string> uri_scheme(std::string_view uri) {
    // A scheme is an ASCII letter followed by letters, digits, "+", "-" or ".", then ":".
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!base::is_ascii_alpha(uri[0])) return std::nullopt;
    for (char c : uri.substr(0, colon))
        if (!base::is_ascii_alphanumeric(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    return base::ascii_lowercase(uri.substr(0, colon));
}

LinkTarget link_target(std::string_view uri) {
    auto scheme = uri_scheme(uri);
    if (!scheme) return LinkTarget::Nowhere;
    for (std::string_view engine : k_engine_schemes)
        if (*scheme == engine) return LinkTarget::Engine;
    if (*scheme == bridge::k_ipc_scheme || *scheme == bridge::k_application_scheme)
        return LinkTarget::Engine;
    return LinkTarget::Desktop;
}

std::string link_for_display(std::string_view uri, std::size_t limit) {
    std::string out;
    std::size_t shown = 0;
    bool cut = false;
    base::for_each_code_point_lossy(uri, [&](std::uint32_t c) {
        if (shown == limit) {
            cut = true;
            return;
        }
        base::append_utf8(out, is_invisible_or_control(c) ? 0xFFFD : c);
        ++shown;
    });
    if (cut) out += "\u2026";
    return out;
}

bool ExternalLinkGate::ask(const std::string& scheme, Clock::time_point now) {
    std::erase_if(m_refused,
                  [now](const auto& entry) { return now - entry.second >= k_refused_quiet; });
    if (m_asking) return false;
    if (m_refused.contains(scheme)) return false;
    m_asking = scheme;
    return true;
}

void ExternalLinkGate::answered(Answer answer, Clock::time_point now) {
    if (!m_asking) return;
    if (answer == Answer::Refuse) m_refused[*m_asking] = now;
    m_asking.reset();
}

}  // namespace shell
