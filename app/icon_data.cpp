/*
 * Exposes the embedded icon array as a span, without copying it.
 */
#include "app/icon_data.hpp"

namespace app::icon_data {

extern const std::uint8_t k_icon_32_rgba[4096];

std::span<const std::uint8_t> default_icon() {
    return {k_icon_32_rgba, sizeof k_icon_32_rgba};
}

}  // namespace app::icon_data
