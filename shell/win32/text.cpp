/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into readable UTF-8. Each
 * conversion calls the system twice, first without a buffer to learn the size, then to fill a
 * string of that size.
 */
#include "shell/win32/text.hpp"

namespace shell::win32 {

std::wstring widen(std::string_view utf8) {
    // The system call treats a length of 0 as an error, so empty text returns early.
    if (utf8.empty()) return {};
    int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            size);
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                   nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(),
                            size, nullptr, nullptr);
    return text;
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer and stores its address; on failure it stays null, which
    // LocalFree accepts.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? narrow(std::wstring_view(buffer, length)) : std::string();
    LocalFree(buffer);
    // System messages end in a line break: code 5 gives "Access is denied. (os error 5)" on an
    // English system.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "unknown error";
    return text + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() {
    return error_text(GetLastError());
}

}  // namespace shell::win32
