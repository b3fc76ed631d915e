/*
 * Converts between bytes and Z85 text in independent frames, four bytes to five characters, with
 * no padding: lengths that do not fill whole frames are refused. encode looks its digits up in
 * k_alphabet, and decode inverts that same table.
 */
#include "app/z85.hpp"

#include <array>

namespace app::z85 {

base::Result<std::string> encode(std::span<const std::uint8_t> data) {
    if (data.size() % 4 != 0) return base::unexpected("Z85 input length must be a multiple of 4");
    std::string out;
    out.reserve(data.size() / 4 * 5);
    for (std::size_t i = 0; i < data.size(); i += 4) {
        // Each frame of four bytes is a big-endian 32-bit number written in base 85,
        // most significant digit first.
        std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                              (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
        std::array<char, 5> digits{};
        // Remainders come out lowest digit first, so the array is filled from the back; a value of
        // 86 gives the digits 0, 0, 0, 1, 1.
        for (int d = 4; d >= 0; --d) {
            digits[static_cast<std::size_t>(d)] = k_alphabet[value % 85];
            value /= 85;
        }
        out.append(digits.data(), digits.size());
    }
    return out;
}

base::Result<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 5 != 0) return base::unexpected("Z85 input length must be a multiple of 5");
    // Reverse table, with -1 marking bytes outside the alphabet.
    std::array<int, 256> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < k_alphabet.size(); ++i)
        index[static_cast<unsigned char>(k_alphabet[i])] = static_cast<int>(i);

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // 64 bits wide because five digits reach 85^5 - 1 = 4,437,053,124, beyond the 32-bit
        // maximum of 4,294,967,295; the check after the loop rejects such frames.
        std::uint64_t value = 0;
        for (std::size_t d = 0; d < 5; ++d) {
            int digit = index[static_cast<unsigned char>(text[i + d])];
            if (digit < 0) return base::unexpected("invalid Z85 character");
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        if (value > 0xFFFFFFFFu) return base::unexpected("Z85 frame out of range");
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return out;
}

}  // namespace app::z85
