#include <string>

#include "url/url.hpp"

namespace url {

Origin Origin::opaque() {
    return Origin();
}

Origin Origin::tuple(std::string scheme, Host host, std::optional<std::uint16_t> port) {
    Origin origin;
    origin.m_opaque = false;
    origin.m_scheme = std::move(scheme);
    origin.m_host = std::move(host);
    origin.m_port = port;
    return origin;
}

// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Origin::serialize() const {
    // 1. If origin is an opaque origin, then return "null".
    if (m_opaque) return "null";
    // 2-4. The scheme, "://", and the host, serialized.
    std::string result = m_scheme;
    result += "://";
    result += serialize_host(m_host);
    // 5. If origin's port is non-null, append ':' and the port, serialized.
    if (m_port) {
        result += ':';
        result += std::to_string(*m_port);
    }
    // 6. Return result.
    return result;
}

// https://html.spec.whatwg.org/multipage/browsers.html#same-origin
bool Origin::is_same_origin(const Origin& other) const {
    // 1. If A and B are the same opaque origin, then return true. An opaque origin here is
    //    never known to be the same as another, as none carries an identity.
    if (m_opaque || other.m_opaque) return false;
    // 2. If A and B are both tuple origins and their schemes, hosts, and port are identical,
    //    then return true.
    // 3. Return false.
    return m_scheme == other.m_scheme && m_host == other.m_host && m_port == other.m_port;
}

}  // namespace url
