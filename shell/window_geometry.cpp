/*
 * Converts logical lengths to whole device pixels and fits a window's configured size between its
 * optional limits.
 */
#include "shell/window_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace shell {

std::uint32_t to_device(double logical, double scale_factor) {
    double device = std::round(logical * scale_factor);
    if (!(device > 0)) return 0;  // also NaN
    constexpr double k_max = std::numeric_limits<std::uint32_t>::max();
    // Compared before the cast, since converting a double beyond 32 bits is undefined; 5e9 becomes
    // 4294967295.
    return device >= k_max ? std::numeric_limits<std::uint32_t>::max()
                           : static_cast<std::uint32_t>(device);
}

DeviceSize to_device(LogicalSize size, double scale_factor) {
    return {to_device(size.width, scale_factor), to_device(size.height, scale_factor)};
}

LogicalSize initial_inner_size(const WindowRecord& record) {
    auto clamp = [](double value, const std::optional<double>& min,
                    const std::optional<double>& max) {
        // The minimum is applied last and so wins over a smaller maximum: 800 with max 500 and min
        // 900 gives 900.
        if (max) value = std::min(value, *max);
        if (min) value = std::max(value, *min);
        return value;
    };
    return {clamp(record.width, record.minWidth, record.maxWidth),
            clamp(record.height, record.minHeight, record.maxHeight)};
}

}  // namespace shell
