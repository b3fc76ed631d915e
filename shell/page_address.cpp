/*
 * Resolves a window's configured address to a URL. App addresses resolve against the front-end
 * location or, when there is none, the built-in application root; others must parse on their own.
 * Failures come back as error text for the caller.
 */
#include "shell/page_address.hpp"

#include "shell/texts.hpp"

namespace shell {

std::string builtin_app_url(bool /*use_https*/) {
    return std::string(k_app_scheme_prefix) + "/";
}

base::Result<url::URL> resolve_page_address(const WebviewUrl& address,
                                            const std::optional<url::URL>& frontend_location,
                                            bool use_https) {
    if (address.kind == WebviewUrl::Kind::App) {
        std::optional<url::URL> base = frontend_location;
        if (!base) base = url::parse(builtin_app_url(use_https));
        if (!base) return base::unexpected(std::string(texts::k_invalid_builtin_app_url));
        // "index.html" names the base itself: the front end's root is the page.
        if (address.value == "index.html") return *base;
        auto resolved = url::parse(address.value, &*base);
        if (!resolved) return base::unexpected(texts::invalid_page_address(address.value));
        return std::move(*resolved);
    }

    auto parsed = url::parse(address.value);
    if (!parsed) return base::unexpected(texts::invalid_page_address(address.value));
    // A data URL parses like any other, so its scheme needs a check of its own.
    if (parsed->scheme == "data") return base::unexpected(std::string(texts::k_data_url_refusal));
    return std::move(*parsed);
}

}  // namespace shell
