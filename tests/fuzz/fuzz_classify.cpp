// Origin classification from origin URL text, and the access table's pattern parsers.

#include <cstdint>
#include <string_view>

#include "bridge/access_table.hpp"
#include "bridge/origin_class.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bridge::OriginClassifier classifier(url::parse("https://terminal.quorvane.io/"),
                                                     "oriel", {"asset"});
    static const auto front_end_pattern =
        bridge::UrlPattern::parse("https://terminal.quorvane.io/*");

    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto origin = url::parse(text)) {
        auto cls = classifier.classify(*origin);
        if (cls.is_remote() && !cls.remote_url()) __builtin_trap();
        // Every URL the front-end pattern matches is of the front end's origin, so local.
        if (front_end_pattern->matches(*origin) && !cls.is_local()) __builtin_trap();
        if (auto pattern = bridge::UrlPattern::parse(text)) (void)pattern->matches(*origin);
    }
    if (auto glob = bridge::GlobPattern::parse(text)) (void)glob->matches(text);
    return 0;
}
