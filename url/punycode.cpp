#include "url/punycode.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "base/utf8.hpp"
#include "url/percent_encoding.hpp"

namespace url {

namespace {

// https://www.rfc-editor.org/rfc/rfc3492#section-5
constexpr std::uint32_t base = 36;
constexpr std::uint32_t t_min = 1;
constexpr std::uint32_t t_max = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 128;
constexpr std::uint32_t max_int = std::numeric_limits<std::uint32_t>::max();

char encode_digit(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::optional<std::uint32_t> decode_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    return std::nullopt;
}

// https://www.rfc-editor.org/rfc/rfc3492#section-6.1
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
    delta = first_time ? delta / damp : delta / 2;
    delta += delta / num_points;
    std::uint32_t k = 0;
    while (delta > ((base - t_min) * t_max) / 2) {
        delta /= base - t_min;
        k += base;
    }
    return k + (((base - t_min + 1) * delta) / (delta + skew));
}

std::optional<std::vector<std::uint32_t>> to_code_points(std::string_view utf8) {
    std::vector<std::uint32_t> result;
    result.reserve(utf8.size());
    if (!for_each_code_point_lossy(utf8, [&result](std::uint32_t cp) { result.push_back(cp); }))
        return std::nullopt;
    return result;
}

}  // namespace

std::optional<std::string> punycode_encode(std::string_view label) {
    auto input = to_code_points(label);
    if (!input) return std::nullopt;
    // Let n = initial_n, delta = 0, bias = initial_bias; copy the basic code points.
    std::uint32_t n = initial_n;
    std::uint32_t delta = 0;
    std::uint32_t bias = initial_bias;
    std::string output;
    for (std::uint32_t cp : *input) {
        if (cp < 0x80) output += static_cast<char>(cp);
    }
    auto b = static_cast<std::uint32_t>(output.size());
    std::uint32_t h = b;
    // If b > 0, copy a delimiter.
    if (b > 0) output += '-';
    const auto length = static_cast<std::uint32_t>(input->size());
    // While h < length(input):
    while (h < length) {
        // Let m = the minimum code point >= n in the input.
        std::uint32_t m = max_int;
        for (std::uint32_t cp : *input) {
            if (cp >= n && cp < m) m = cp;
        }
        // Let delta = delta + (m - n) * (h + 1), failing on overflow; let n = m.
        if (m - n > (max_int - delta) / (h + 1)) return std::nullopt;
        delta += (m - n) * (h + 1);
        n = m;
        // For each code point c in the input (in order):
        for (std::uint32_t c : *input) {
            // If c < n, increment delta, failing on overflow.
            if (c < n && ++delta == 0) return std::nullopt;
            // If c == n, output delta as a generalized variable-length integer.
            if (c == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = base;; k += base) {
                    std::uint32_t t = k <= bias ? t_min : k >= bias + t_max ? t_max : k - bias;
                    if (q < t) break;
                    output += encode_digit(t + (q - t) % (base - t));
                    q = (q - t) / (base - t);
                }
                output += encode_digit(q);
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        // Increment delta and n.
        ++delta;
        ++n;
    }
    return output;
}

std::optional<std::string> punycode_decode(std::string_view label) {
    // Let n = initial_n, i = 0, bias = initial_bias, output = an empty string.
    std::uint32_t n = initial_n;
    std::uint32_t i = 0;
    std::uint32_t bias = initial_bias;
    std::vector<std::uint32_t> output;
    // Consume all code points before the last delimiter (if there is one) and copy them.
    std::size_t delimiter = label.rfind('-');
    std::size_t position = 0;
    if (delimiter != std::string_view::npos) {
        for (std::size_t k = 0; k < delimiter; ++k) {
            if (static_cast<unsigned char>(label[k]) >= 0x80) return std::nullopt;
            output.push_back(static_cast<unsigned char>(label[k]));
        }
        position = delimiter + 1;
    }
    // While the input is not exhausted:
    while (position < label.size()) {
        std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            // Consume a code point, or fail if there was none to consume.
            if (position >= label.size()) return std::nullopt;
            auto digit = decode_digit(label[position++]);
            if (!digit) return std::nullopt;
            // Let i = i + digit * w, failing on overflow.
            if (*digit > (max_int - i) / w) return std::nullopt;
            i += *digit * w;
            std::uint32_t t = k <= bias ? t_min : k >= bias + t_max ? t_max : k - bias;
            if (*digit < t) break;
            // Let w = w * (base - t), failing on overflow.
            if (w > max_int / (base - t)) return std::nullopt;
            w *= base - t;
        }
        const auto count = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, count, old_i == 0);
        // Let n = n + i div (length(output) + 1), failing on overflow; i = i mod that.
        if (i / count > max_int - n) return std::nullopt;
        n += i / count;
        i %= count;
        // n must be a code point that is not a surrogate.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        output.insert(output.begin() + i, n);
        ++i;
    }
    std::string result;
    for (std::uint32_t cp : output) append_utf8(result, cp);
    return result;
}

}  // namespace url
