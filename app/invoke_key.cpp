/*
 * Makes the invoke key, passing a random-source error up so that the zeroed buffer never becomes a
 * key.
 */
#include "app/invoke_key.hpp"

#include <array>

#include "app/secure_random.hpp"
#include "app/z85.hpp"

namespace app {

base::Result<std::string> make_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = fill_secure_random(bytes); !filled) return base::unexpected(filled.error());
    return z85::encode(bytes);
}

}  // namespace app
