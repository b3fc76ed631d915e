#pragma once

// Logical and device sizes. A logical length times the scale factor, rounded to the nearest
// whole number and clamped to 32 bits, is its length in device pixels.

#include <cstdint>
#include <optional>

#include "shell/window_record.hpp"

namespace shell {

struct DeviceSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const DeviceSize&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

std::uint32_t to_device(double logical, double scale_factor);
DeviceSize to_device(LogicalSize size, double scale_factor);

// The window's first inner size in logical pixels: the record's size clamped, dimension by
// dimension, between its minimum and maximum.
LogicalSize initial_inner_size(const WindowRecord& record);

}  // namespace shell
