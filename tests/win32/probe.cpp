// Looks at and drives the program's windows from another process under the same Wine server,
// for the Windows end-to-end tests. One command a run; results on standard output.
//
//   probe wait-window <title> [seconds]  the top-level window of the shell's class with that
//                                        title: "window <hwnd>" (exit 1 when none came)
//   probe report <title> [seconds]       asks the stand-in view in that window for its report
//                                        (the program writes it to its standard error)
//   probe theme light|dark               sets AppsUseLightTheme and broadcasts the change
//                                        ("ImmersiveColorSet") as the system's settings do
//   probe sys-close <title>              posts WM_SYSCOMMAND SC_CLOSE to that window
//   probe dialog <title> [seconds]       the texts of the dialog with that title and of its
//                                        controls, one JSON string a line

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/win32/native_window.hpp"
#include "shell/win32/stand_in_engine.hpp"
#include "shell/win32/text.hpp"

namespace {

using shell::win32::narrow;
using shell::win32::widen;

HWND wait_for(const wchar_t* window_class, const std::wstring& title, double seconds) {
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    do {
        if (HWND found = FindWindowW(window_class, title.c_str())) return found;
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return nullptr;
}

std::string json(const std::wstring& text) {
    std::string out = "\"";
    for (char c : narrow(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

BOOL CALLBACK collect_child(HWND child, LPARAM data) {
    auto* found = reinterpret_cast<std::vector<HWND>*>(data);
    found->push_back(child);
    return TRUE;
}

int usage() {
    std::fputs("usage: probe wait-window|report|theme|sys-close|dialog ...\n", stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return usage();
    std::wstring command = argv[1];
    std::wstring argument = argv[2];
    double seconds = argc > 3 ? std::wcstod(argv[3], nullptr) : 20;

    if (command == L"wait-window") {
        HWND window = wait_for(shell::win32::window_class_name, argument, seconds);
        if (!window) return 1;
        std::printf("window %p\n", static_cast<void*>(window));
        return 0;
    }
    if (command == L"report") {
        // The window is shown before its web view is made: wait for the view as well.
        UINT message = RegisterWindowMessageW(shell::win32::stand_in_report_message);
        ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
        do {
            HWND window = FindWindowW(shell::win32::window_class_name, argument.c_str());
            std::vector<HWND> children;
            if (window)
                EnumChildWindows(window, collect_child, reinterpret_cast<LPARAM>(&children));
            for (HWND child : children) {
                wchar_t name[64] = {};
                GetClassNameW(child, name, 64);
                if (std::wstring(name) != shell::win32::stand_in_view_class) continue;
                DWORD_PTR answer = 0;
                if (!SendMessageTimeoutW(child, message, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer))
                    return 1;
                std::puts("reported");
                return 0;
            }
            Sleep(50);
        } while (GetTickCount64() < deadline);
        return 1;
    }
    if (command == L"theme") {
        DWORD light = argument == L"light" ? 1 : 0;
        if (RegSetKeyValueW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                            L"AppsUseLightTheme", REG_DWORD, &light, sizeof light) != ERROR_SUCCESS)
            return 1;
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                            reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_ABORTIFHUNG, 5000,
                            &answer);
        std::puts("theme set");
        return 0;
    }
    if (command == L"sys-close") {
        HWND window = wait_for(shell::win32::window_class_name, argument, 0);
        if (!window) return 1;
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        std::puts("posted");
        return 0;
    }
    if (command == L"dialog") {
        HWND dialog = wait_for(nullptr, argument, seconds);
        if (!dialog) return 1;
        wchar_t text[4096] = {};
        GetWindowTextW(dialog, text, 4096);
        std::printf("%s\n", json(text).c_str());
        std::vector<HWND> children;
        EnumChildWindows(dialog, collect_child, reinterpret_cast<LPARAM>(&children));
        for (HWND child : children) {
            text[0] = 0;
            GetWindowTextW(child, text, 4096);
            if (text[0]) std::printf("%s\n", json(text).c_str());
        }
        return 0;
    }
    return usage();
}
