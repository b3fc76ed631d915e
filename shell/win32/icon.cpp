/*
 * Copies the pixels into a 32-bit bitmap, pairs it with a blank mask and has the system build an
 * icon from the two. The bitmaps are temporary, while the returned icon belongs to the caller, who
 * releases it with DestroyIcon.
 */
#include "shell/win32/icon.hpp"

#include <cstring>
#include <vector>

namespace shell::win32 {

HICON icon_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                     std::uint32_t height) {
    // The product is computed as size_t to avoid 32-bit overflow; 32 by 32 needs exactly 4096
    // bytes.
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(width);
    header.bV5Height = -static_cast<LONG>(height);  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color) return nullptr;
    // RGBA to the DIB's BGRA, alpha kept as it is.
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out[i + 0] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i + 0];
        out[i + 3] = rgba[i + 3];
    }
    // With a 32-bit colour bitmap that has alpha the mask is not used, but must be given.
    std::vector<std::uint8_t> mask_bits(((width + 15) / 16) * 2 * height, 0);
    // CreateBitmap expects rows padded to 16 bits: a width of 32 takes 4 bytes a row, so 32 rows
    // take 128.
    HBITMAP mask =
        CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, mask_bits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
    DeleteObject(color);
    if (mask) DeleteObject(mask);
    return icon;
}

}  // namespace shell::win32
