#include "bridge/origin_class.hpp"

#include <algorithm>

namespace bridge {

namespace {

constexpr std::string_view k_localhost = "localhost";
constexpr std::string_view k_dot_localhost = ".localhost";

bool is_http_or_https(const url::URL& url) {
    return url.scheme == "http" || url.scheme == "https";
}

// The domain of a special URL's host, or nothing when the host is not a domain.
const std::string* domain_of(const url::URL& url) {
    if (!url.host) return nullptr;
    if (const auto* domain = std::get_if<url::Domain>(&*url.host)) return &domain->ascii;
    return nullptr;
}

bool is_scheme_dot_localhost(const url::URL& url, std::string_view scheme) {
    if (!is_http_or_https(url) || scheme.empty()) return false;
    const auto* domain = domain_of(url);
    return domain && domain->size() == scheme.size() + k_dot_localhost.size() &&
           domain->compare(0, scheme.size(), scheme) == 0 &&
           domain->compare(scheme.size(), std::string::npos, k_dot_localhost) == 0;
}

}  // namespace

OriginClassifier::OriginClassifier(std::optional<url::URL> frontend_location,
                                   std::string application_scheme,
                                   std::vector<std::string> page_schemes)
    : m_frontend(std::move(frontend_location)),
      m_application_scheme(std::move(application_scheme)),
      m_page_schemes(std::move(page_schemes)) {}

OriginClass OriginClassifier::classify(const url::URL& origin) const {
    // 1. The application's own asset address.
    if (is_scheme_dot_localhost(origin, m_application_scheme)) return OriginClass::local();
    if (!m_application_scheme.empty() && origin.scheme == m_application_scheme && origin.host &&
        url::serialize_host(*origin.host) == k_localhost)
        return OriginClass::local();

    // 2. The front end's own origin: scheme, host and port (a default port is stored as none).
    if (m_frontend && m_frontend->host && origin.host && origin.scheme == m_frontend->scheme &&
        *origin.host == *m_frontend->host && origin.port == m_frontend->port)
        return OriginClass::local();

    // 3. A page scheme registered by the application.
    if (std::any_of(m_page_schemes.begin(), m_page_schemes.end(), [&](const std::string& scheme) {
            return is_scheme_dot_localhost(origin, scheme);
        }))
        return OriginClass::local();

    return OriginClass::remote(origin);
}

}  // namespace bridge
