#include "bridge/origin_class.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace bridge {
namespace {

OriginClassifier program_classifier(std::vector<std::string> page_schemes = {}) {
    return OriginClassifier(url::parse("https://terminal.quorvane.io/"), "oriel",
                            std::move(page_schemes));
}

struct OriginCase {
    const char* origin;
    bool local;
};

void PrintTo(const OriginCase& c, std::ostream* os) {
    *os << c.origin;
}

class OriginClassification : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginClassification, ProgramClassifier) {
    const auto& c = GetParam();
    auto origin = url::parse(c.origin);
    ASSERT_TRUE(origin.has_value()) << c.origin;
    auto cls = program_classifier().classify(*origin);
    EXPECT_EQ(cls.is_local(), c.local) << c.origin;
    EXPECT_EQ(cls.is_remote(), !c.local);
    if (cls.is_remote()) {
        ASSERT_TRUE(cls.remote_url().has_value());
        EXPECT_EQ(cls.remote_url()->href(), origin->href());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Origins, OriginClassification,
    testing::Values(
        // 2. The front end's origin, on any page, its default port written or not.
        OriginCase{"https://terminal.quorvane.io", true},
        OriginCase{"https://terminal.quorvane.io/some/page?x=1", true},
        OriginCase{"https://terminal.quorvane.io:443/", true},
        OriginCase{"https://TERMINAL.quorvane.io/", true},
        OriginCase{"http://terminal.quorvane.io/", false},
        OriginCase{"wss://terminal.quorvane.io/", false},
        OriginCase{"https://terminal.quorvane.io:8443/", false},
        OriginCase{"https://terminal.quorvane.io.evil.test/", false},
        OriginCase{"https://sub.terminal.quorvane.io/", false},
        OriginCase{"https://evil.test/terminal.quorvane.io", false},
        OriginCase{"https://terminal.quorvane.io@evil.test/", false},
        OriginCase{"https://terminal.quorvane.io:443@evil.test/", false},
        // 1. The application's own asset address, over http and https, and its Linux form.
        OriginCase{"http://oriel.localhost", true},
        OriginCase{"https://oriel.localhost/index.html", true},
        OriginCase{"oriel://localhost/", true}, OriginCase{"oriel://localhost/index.html", true},
        OriginCase{"ftp://oriel.localhost/", false}, OriginCase{"wss://oriel.localhost/", false},
        OriginCase{"https://x.oriel.localhost/", false},
        OriginCase{"https://oriel.localhost.evil.test/", false},
        OriginCase{"https://xoriel.localhost/", false}, OriginCase{"oriel://other/", false},
        OriginCase{"oriel://localhost.evil/", false}, OriginCase{"http://localhost/", false},
        OriginCase{"ipc://localhost/", false},
        // Opaque and other schemes.
        OriginCase{"data:text/html,hi", false},
        OriginCase{"blob:https://terminal.quorvane.io/0c6a", false},
        OriginCase{"file:///home/user/page.html", false}, OriginCase{"about:blank", false}));

TEST(OriginClassifierPageSchemes, RegisteredPageSchemeIsLocalOverHttpAndHttps) {
    auto with_scheme = program_classifier({"asset"});
    auto without = program_classifier();
    for (const char* text : {"https://asset.localhost/", "http://asset.localhost/x"}) {
        auto origin = url::parse(text);
        ASSERT_TRUE(origin);
        EXPECT_TRUE(with_scheme.classify(*origin).is_local()) << text;
        EXPECT_TRUE(without.classify(*origin).is_remote()) << text;
    }
    for (const char* text :
         {"https://assets.localhost/", "asset://localhost/", "https://asset.localhost.evil/"}) {
        auto origin = url::parse(text);
        ASSERT_TRUE(origin);
        EXPECT_TRUE(with_scheme.classify(*origin).is_remote()) << text;
    }
}

TEST(OriginClassifierNoFrontEnd, OnlyTheShellsOwnPagesAreLocal) {
    OriginClassifier classifier(std::nullopt, "oriel");
    EXPECT_TRUE(classifier.classify(*url::parse("https://terminal.quorvane.io/")).is_remote());
    EXPECT_TRUE(classifier.classify(*url::parse("oriel://localhost/")).is_local());
}

TEST(OriginClassifierFrontEndPort, ExplicitPortMustMatch) {
    OriginClassifier classifier(url::parse("http://127.0.0.1:7681/"), "oriel");
    EXPECT_TRUE(classifier.classify(*url::parse("http://127.0.0.1:7681/x")).is_local());
    EXPECT_TRUE(classifier.classify(*url::parse("http://127.0.0.1/")).is_remote());
    EXPECT_TRUE(classifier.classify(*url::parse("http://127.0.0.1:7682/")).is_remote());
    EXPECT_TRUE(classifier.classify(*url::parse("http://localhost:7681/")).is_remote());
}

}  // namespace
}  // namespace bridge
