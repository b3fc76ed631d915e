#pragma once

// Classifying a caller's origin URL as local (the shell's own pages and the front end's origin)
// or remote (everything else).

#include <optional>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace bridge {

class OriginClass {
public:
    static OriginClass local() { return OriginClass(); }
    static OriginClass remote(url::URL url) { return OriginClass(std::move(url)); }

    bool is_local() const { return !m_remote_url.has_value(); }
    bool is_remote() const { return m_remote_url.has_value(); }
    // The caller's URL; present exactly when the class is remote.
    const std::optional<url::URL>& remote_url() const { return m_remote_url; }

private:
    OriginClass() = default;
    explicit OriginClass(url::URL url) : m_remote_url(std::move(url)) {}
    std::optional<url::URL> m_remote_url;
};

class OriginClassifier {
public:
    // frontend_location: the compiled-in front-end location, absent when the shell serves its
    // own page; application_scheme: the scheme of the shell's own assets ("oriel");
    // page_schemes: the custom schemes the application registered for its pages (none).
    OriginClassifier(std::optional<url::URL> frontend_location, std::string application_scheme,
                     std::vector<std::string> page_schemes = {});

    // Local when any rule holds, remote otherwise:
    //  1. http or https on the host "<application scheme>.localhost", or the application
    //     scheme itself on the host "localhost" (the form its URLs take on this platform);
    //  2. the same scheme, host and port as the front-end location (a default port is none);
    //  3. http or https on the host "<registered page scheme>.localhost".
    // Components are compared as parsed values, never as text prefixes, so userinfo, longer
    // hosts and other ports of the same host stay remote.
    OriginClass classify(const url::URL& origin) const;

private:
    std::optional<url::URL> m_frontend;
    std::string m_application_scheme;
    std::vector<std::string> m_page_schemes;
};

}  // namespace bridge
