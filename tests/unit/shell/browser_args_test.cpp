/*
 * Checks the command line built for the browser engine from a window record. By default it has two
 * fixed parts, a valid proxy adds a switch at the end, and the record's own arguments replace the
 * whole string. An unsupported proxy gives an error in place of a string. The last test reads the
 * same proxy setting as a structured value.
 */
#include "shell/browser_args.hpp"

#include <gtest/gtest.h>

namespace {

// A null pointer leaves the proxy unset, which is different from a proxy that is refused.
shell::WindowRecord with_proxy(const char* proxy) {
    shell::WindowRecord record;
    if (proxy) record.proxyUrl = url::parse(proxy);
    return record;
}

TEST(BrowserArgs, DefaultStringHasItsTwoFixedParts) {
    EXPECT_EQ(shell::k_browser_args_features.size(), 62u);
    // The 43 characters include the leading space, so the parts can be joined as they are: 62 + 43
    // = 105 in total.
    EXPECT_EQ(shell::k_browser_args_autoplay.size(), 43u);
    auto args = shell::browser_argument_string(shell::WindowRecord{});
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
              " --autoplay-policy=no-user-gesture-required");
    EXPECT_TRUE(shell::autoplay_without_gesture(shell::WindowRecord{}));
}

// The suffix is what must follow the two fixed parts, with its leading space.
struct ProxyCase {
    const char* proxy;
    const char* expected_suffix;  // nullptr: "Invalid proxy url"
};

// The case's name in test names and failure messages.
void PrintTo(const ProxyCase& c, std::ostream* os) {
    *os << c.proxy;
}

class ProxyArgs : public testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyArgs, AppendsTheProxySwitch) {
    auto args = shell::browser_argument_string(with_proxy(GetParam().proxy));
    if (!GetParam().expected_suffix) {
        ASSERT_FALSE(args.has_value());
        EXPECT_EQ(args.error(), "Invalid proxy url");
        return;
    }
    ASSERT_TRUE(args.has_value()) << args.error();
    // Matching from the autoplay switch to the end proves that the proxy comes straight after it
    // and that nothing follows.
    EXPECT_TRUE(args->ends_with(std::string(" --autoplay-policy=no-user-gesture-required") +
                                GetParam().expected_suffix))
        << *args;
}

// A missing port and the default port 80 give the same result, a colon with no number. Scheme and
// host come out in lower case, and an IPv6 address keeps its brackets. Of the schemes listed, http
// and socks5 are accepted; https, socks4 and ftp are errors.
INSTANTIATE_TEST_SUITE_P(
    Table, ProxyArgs,
    testing::Values(ProxyCase{"http://proxy.test:3128", " --proxy-server=http://proxy.test:3128"},
                    ProxyCase{"http://proxy.test:80",
                              " --proxy-server=http://proxy.test:"},  // default port is none
                    ProxyCase{"http://proxy.test", " --proxy-server=http://proxy.test:"},
                    ProxyCase{"socks5://10.0.0.1:1080", " --proxy-server=socks5://10.0.0.1:1080"},
                    ProxyCase{"http://[::1]:8080", " --proxy-server=http://[::1]:8080"},
                    ProxyCase{"HTTP://PROXY.test:8080", " --proxy-server=http://proxy.test:8080"},
                    ProxyCase{"https://proxy.test:443", nullptr},
                    ProxyCase{"socks4://proxy.test:1080", nullptr},
                    ProxyCase{"ftp://proxy.test", nullptr}));

// The record has a valid proxy as well, yet its switch must not appear. The autoplay answer turns
// false too, since the switch that allowed it is gone from the string.
TEST(BrowserArgs, AdditionalArgumentsReplaceAllOfIt) {
    shell::WindowRecord record = with_proxy("http://proxy.test:3128");
    record.additionalBrowserArgs = "--my-own-switch";
    auto args = shell::browser_argument_string(record);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, "--my-own-switch");
    EXPECT_FALSE(shell::autoplay_without_gesture(record));
}

TEST(BrowserArgs, ProxyForTheEngine) {
    auto proxy = shell::proxy_from_record(with_proxy("socks5://[2001:db8::1]:1080"));
    // Two layers are checked: the outer one says whether the setting is valid, the inner one
    // whether there is a proxy at all. A record without a proxy is valid but empty, as the second
    // half shows.
    ASSERT_TRUE(proxy.has_value() && proxy->has_value());
    EXPECT_EQ((*proxy)->kind, shell::ProxyConfig::Kind::Socks5);
    EXPECT_EQ((*proxy)->to_url(), "socks5://[2001:db8::1]:1080");
    auto none = shell::proxy_from_record(with_proxy(nullptr));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

}  // namespace
