#include "shell/recovery_page.hpp"

#include <vector>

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
.address { font-family: monospace; overflow-wrap: anywhere; }
.next { color: #5e5c64; }
kbd { font-family: inherit; border: 1px solid #c0bfbc; border-radius: 4px; padding: 0 4px; }
@media (prefers-color-scheme: dark) {
  body { background: #242424; color: #f6f5f4; }
  .next { color: #c0bfbc; }
  kbd { border-color: #5e5c64; }
}
)";

std::string seconds_text(std::chrono::seconds s) {
    long long n = s.count() < 1 ? 1 : s.count();
    return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

// The host (and port) of an address, or the address itself when it has none.
std::string host_of(const std::string& address) {
    auto parsed = url::parse(address);
    if (!parsed || !parsed->host) return address;
    std::string host = parsed->host_string();
    return host.empty() ? address : host;
}

}  // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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
    if (problems & p::unknown_ca)
        parts.push_back("is not signed by an authority this computer trusts");
    if (problems & p::bad_identity) parts.push_back("belongs to another address");
    if (problems & p::expired) parts.push_back("has expired");
    if (problems & p::not_activated) parts.push_back("is not valid yet");
    if (problems & p::revoked) parts.push_back("was revoked");
    if (problems & p::insecure) parts.push_back("uses an insecure algorithm");
    if (parts.empty()) return "could not be checked";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

std::string recovery_page_html(const RecoveryPage& page) {
    std::string title;
    std::vector<std::string> paragraphs;  // HTML, escaped where it carries outside text
    std::string next;
    const std::string product = html_escape(page.product);
    const std::string where =
        "<span class=\"address\">" + html_escape(host_of(page.address)) + "</span>";
    if (page.kind == RecoveryPage::Kind::CertificateRejected) {
        title = "The terminal\u2019s certificate is not trusted";
        paragraphs.push_back("The connection to " + where +
                             " was stopped because its certificate " +
                             html_escape(certificate_problem_text(page.certificate_problems)) +
                             ". Nothing was sent to it.");
        paragraphs.push_back(
            "This is not an outage: trying again will not change the certificate, so " + product +
            " does not keep trying. It tries once more when the network changes, since on "
            "another network the connection may reach the real terminal.");
        next =
            "To try again now, press <kbd>F5</kbd>. If this keeps happening, the network may be "
            "intercepting secure connections; ask whoever runs it.";
    } else {
        title = "The terminal cannot be reached";
        std::string reason = page.reason.empty() ? "" : " (" + html_escape(page.reason) + ")";
        paragraphs.push_back(product + " could not load " + where + reason + ".");
        paragraphs.push_back("It tries again by itself in " + seconds_text(page.next_try) +
                             ", and at once when the network comes back. Nothing you were doing "
                             "in the terminal is changed by trying again.");
        next = "To try now, press <kbd>F5</kbd>.";
    }
    std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\"><title>" +
        html_escape(title) + "</title><style>" + std::string(k_style) +
        "</style></head><body><main><h1>" + html_escape(title) + "</h1>";
    for (const std::string& paragraph : paragraphs) html += "<p>" + paragraph + "</p>";
    html += "<p class=\"next\">" + next + "</p></main></body></html>";
    return html;
}

}  // namespace shell
