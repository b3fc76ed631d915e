/*
 * Builds the HTML page shown after a failed load. The page's kind selects a title, explanatory
 * paragraphs and a closing line about trying again, with the address shortened to its host and
 * certificate bits turned into a phrase. These pieces stay plain text until recovery_page_html()
 * joins them, and each is escaped there once, so helpers and texts must not return markup.
 */
#include "shell/recovery_page.hpp"

#include <vector>

#include "shell/texts.hpp"
#include "url/url.hpp"

namespace shell {
namespace {

// Both palettes: light by default, dark where the engine's colour scheme is dark.
constexpr std::string_view k_style = R"(
:root { color-scheme: light dark; }
html, body { margin: 0; height: 100%; }
body { background: #f6f5f4; color: #241f31; font: 15px/1.5 sans-serif;
       display: flex; align-items: center; justify-content: center; }
main { max-width: 36em; padding: 32px; }
h1 { font-size: 22px; font-weight: 600; margin: 0 0 16px; }
p { margin: 0 0 12px; }
p { overflow-wrap: anywhere; }
.next { color: #5e5c64; }
kbd { font-family: inherit; border: 1px solid #c0bfbc; border-radius: 4px; padding: 0 4px; }
@media (prefers-color-scheme: dark) {
  body { background: #242424; color: #f6f5f4; }
  .next { color: #c0bfbc; }
  kbd { border-color: #5e5c64; }
}
)";

// The host (and port) of an address, or the address itself when it has none.
std::string host_of(const std::string& address) {
    auto parsed = url::parse(address);
    // An address that does not parse, or has no host, is still shown whole, so the page can name
    // what failed.
    if (!parsed || !parsed->host) return address;
    std::string host = parsed->host_string();
    return host.empty() ? address : host;
}

}  // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the ampersands of the entities written here are not escaped
    // again: "a<b" becomes "a&lt;b".
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string certificate_problem_text(std::uint32_t problems) {
    namespace p = certificate_problem;
    std::vector<std::string_view> parts;
    // The order of these tests, not the order of the bits, sets the order of the phrases.
    if (problems & p::k_unknown_ca) parts.push_back(texts::k_certificate_unknown_ca);
    if (problems & p::k_bad_identity) parts.push_back(texts::k_certificate_bad_identity);
    if (problems & p::k_expired) parts.push_back(texts::k_certificate_expired);
    if (problems & p::k_not_activated) parts.push_back(texts::k_certificate_not_activated);
    if (problems & p::k_revoked) parts.push_back(texts::k_certificate_revoked);
    if (problems & p::k_insecure) parts.push_back(texts::k_certificate_insecure);
    // Reached for zero and for bits not tested above, such as k_generic_error alone, so the
    // sentence around the phrase always has an ending.
    if (parts.empty()) return std::string(texts::k_certificate_unchecked);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last part is joined with "and", the others with commas: three parts read "a, b and
        // c", two read "a and b".
        if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

std::string recovery_page_html(const RecoveryPage& page) {
    const std::string host = host_of(page.address);
    std::string_view title;
    std::vector<std::string> paragraphs;
    std::string next;
    if (page.kind == RecoveryPage::Kind::CertificateRejected) {
        title = texts::k_certificate_title;
        paragraphs.push_back(
            texts::certificate_cause(host, certificate_problem_text(page.certificate_problems)));
        paragraphs.push_back(texts::certificate_not_retried(page.product));
        next = texts::k_certificate_try_now;
    } else {
        title = texts::k_unreachable_title;
        paragraphs.push_back(texts::unreachable_cause(page.product, host, page.reason));
        paragraphs.push_back(texts::unreachable_next_try(page.next_try));
        next = texts::k_unreachable_try_now;
    }
    // The policy blocks scripts and outside resources; 'unsafe-inline' for styles is what lets the
    // embedded style sheet apply, so the page must stay self-contained.
    std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\"><title>" +
        html_escape(title) + "</title><style>" + std::string(k_style) +
        "</style></head><body><main><h1>" + html_escape(title) + "</h1>";
    // The paragraphs can carry the failed address and the engine's error description, which may
    // contain markup characters.
    for (const std::string& paragraph : paragraphs) html += "<p>" + html_escape(paragraph) + "</p>";
    // The key to press shows as a key.
    std::string key_line = html_escape(next);
    // The tags go in after escaping, or they would show as text. Only the first "F5" is wrapped; a
    // line without it stays unchanged.
    if (auto at = key_line.find("F5"); at != std::string::npos)
        key_line.replace(at, 2, "<kbd>F5</kbd>");
    html += "<p class=\"next\">" + key_line + "</p></main></body></html>";
    return html;
}

}  // namespace shell
