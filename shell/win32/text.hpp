#pragma once

// UTF-8 (the program's text) to and from UTF-16 (the system's), and the system's error texts.

#include <windows.h>

#include <string>
#include <string_view>

namespace shell::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// FormatMessage's text for the code, then " (os error N)".
std::string error_text(DWORD code);
std::string last_error_text();

}  // namespace shell::win32
