/*
 * Derives the proxy and the argument string from a window record. browser_argument_string checks
 * the proxy before anything else, so a bad proxy URL is an error even when the record brings its
 * own arguments.
 */
#include "shell/browser_args.hpp"

#include "shell/texts.hpp"

namespace shell {

std::string ProxyConfig::to_url() const {
    std::string out = kind == Kind::Http ? "http://" : "socks5://";
    out += host;
    if (!port.empty()) out += ":" + port;
    return out;
}

base::Result<std::optional<ProxyConfig>> proxy_from_record(const WindowRecord& record) {
    // No proxy is a success holding an empty optional, which callers must tell apart from the
    // error result.
    if (!record.proxyUrl) return std::optional<ProxyConfig>{};
    const url::URL& proxy = *record.proxyUrl;
    ProxyConfig config;
    if (proxy.scheme == "http")
        config.kind = ProxyConfig::Kind::Http;
    else if (proxy.scheme == "socks5")
        config.kind = ProxyConfig::Kind::Socks5;
    else
        return base::unexpected(std::string(texts::k_invalid_proxy_url));
    if (!proxy.host) return base::unexpected(std::string(texts::k_invalid_proxy_url));
    config.host = url::serialize_host(*proxy.host);
    if (proxy.port) config.port = std::to_string(*proxy.port);
    return std::optional<ProxyConfig>{std::move(config)};
}

base::Result<std::string> browser_argument_string(const WindowRecord& record) {
    auto proxy = proxy_from_record(record);
    if (!proxy) return base::unexpected(proxy.error());
    // The record's own string replaces the defaults entirely: neither the autoplay flag nor the
    // proxy flag is added to it.
    if (record.additionalBrowserArgs) return *record.additionalBrowserArgs;

    std::string args(k_browser_args_features);
    args += k_browser_args_autoplay;
    if (*proxy) {
        const ProxyConfig& p = **proxy;
        args += p.kind == ProxyConfig::Kind::Http ? " --proxy-server=http://"
                                                  : " --proxy-server=socks5://";
        args += p.host + ":" + p.port;
    }
    return args;
}

bool autoplay_without_gesture(const WindowRecord& record) {
    // The default string carries the autoplay flag, so only its use counts; the text of the
    // record's own arguments is not searched.
    return !record.additionalBrowserArgs.has_value();
}

}  // namespace shell
