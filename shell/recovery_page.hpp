#pragma once

// The page a web view shows in place of the front end when the front end could not be loaded:
// what happened and what the shell does next, in the window's light or dark theme (the page
// follows the engine's colour scheme, which follows the window). Pure text; the web view loads
// it as the failed address's substitute.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// The problems a certificate can have, as GIO's GTlsCertificateFlags names them (the backend
// checks the values against GIO's headers at compile time).
namespace certificate_problem {
inline constexpr std::uint32_t k_unknown_ca = 1 << 0;
inline constexpr std::uint32_t k_bad_identity = 1 << 1;
inline constexpr std::uint32_t k_not_activated = 1 << 2;
inline constexpr std::uint32_t k_expired = 1 << 3;
inline constexpr std::uint32_t k_revoked = 1 << 4;
inline constexpr std::uint32_t k_insecure = 1 << 5;
inline constexpr std::uint32_t k_generic_error = 1 << 6;
}  // namespace certificate_problem

struct RecoveryPage {
    enum class Kind {
        Unreachable,          // the front end did not answer: retried on a timer
        CertificateRejected,  // the front end's certificate is not trusted: not retried on a timer
    };
    Kind kind = Kind::Unreachable;
    std::string product;                     // the program's name as the window shows it
    std::string address;                     // what could not be loaded
    std::string reason;                      // Unreachable: the engine's description of the failure
    std::uint32_t certificate_problems = 0;  // CertificateRejected: certificate_problem bits
    std::chrono::seconds next_try{0};        // Unreachable: when the shell tries again
};

// The page as a complete HTML document (no scripts, no outside resources).
std::string recovery_page_html(const RecoveryPage& page);

// What is wrong with a certificate, as the end of "its certificate ...".
std::string certificate_problem_text(std::uint32_t problems);

// Escapes text for HTML element content and attribute values.
std::string html_escape(std::string_view text);

}  // namespace shell
