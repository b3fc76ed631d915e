/*
 * Fills a buffer from the Windows system generator in one call, turning an oversized request or a
 * failing status into error text.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdio>
#include <limits>
#include <string>

#include "app/secure_random.hpp"

namespace app {

base::Result<void> fill_secure_random(std::span<std::uint8_t> bytes) {
    // The API takes a 32-bit length, so the cast would cut a larger size and leave bytes unfilled.
    if (bytes.size() > std::numeric_limits<ULONG>::max())
        return base::unexpected(std::string("BCryptGenRandom: request too large"));
    // This flag requires a null algorithm handle.
    NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "BCryptGenRandom failed: NTSTATUS 0x%08lx",
                      static_cast<unsigned long>(status));
        return base::unexpected(std::string(text));
    }
    return {};
}

}  // namespace app
