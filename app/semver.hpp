#pragma once

// Semantic versions (https://semver.org/spec/v2.0.0.html), as the package information holds them.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace app {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;     // empty when absent
    std::string build_metadata;  // empty when absent

    static base::Result<SemVer> parse(std::string_view text);
    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};

}  // namespace app
