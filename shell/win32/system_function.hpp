#pragma once

// Functions that not every Windows has are looked up by name at run time (or, for uxtheme's
// dark-mode entries, by the ordinal they have had since build 17763), from a module already in
// the process or one loaded from the system folder only.

#include <windows.h>

namespace shell::win32 {

template <typename Fn>
Fn system_function(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!handle) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

}  // namespace shell::win32
