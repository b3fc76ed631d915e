#include "shell/win32/missing_engine_dialog.hpp"

#include <windows.h>
// windows.h first: the others need its types.
#include <commctrl.h>
#include <shellapi.h>

#include "shell/texts.hpp"
#include "shell/win32/text.hpp"

namespace shell::win32 {
namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
    if (notification == TDN_HYPERLINK_CLICKED) {
        // The link's target; the dialog stays open.
        ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                      SW_SHOWNORMAL);
    }
    return S_OK;
}

}  // namespace

std::wstring missing_engine_text() {
    std::wstring url = widen(shell::texts::k_engine_download_url);
    return widen(shell::texts::k_missing_engine_first_line) + L"\n\n" +
           widen(shell::texts::k_missing_engine_download_lead) + L"<A HREF=\"" + url + L"\">" +
           url + L"</A>\n\n" + widen(shell::texts::k_missing_engine_other_account) + L"\n";
}

void show_missing_engine_dialog() {
    std::wstring title = widen(shell::texts::k_missing_engine_title);
    std::wstring text = missing_engine_text();

    // The task dialog is Common Controls 6's (the program's manifest asks for them); looked up at
    // run time so that the program starts where it is missing, with a message box instead.
    using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    auto task_dialog = controls ? reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(
                                      GetProcAddress(controls, "TaskDialogIndirect")))
                                : nullptr;
    if (task_dialog) {
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = nullptr;
        config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
        config.dwCommonButtons = TDCBF_OK_BUTTON;
        config.pszWindowTitle = title.c_str();
        config.pszMainIcon = TD_ERROR_ICON;
        config.pszContent = text.c_str();
        config.pfCallback = on_dialog_event;
        int button = 0;
        if (SUCCEEDED(task_dialog(&config, &button, nullptr, nullptr))) return;
    }
    std::wstring url = widen(shell::texts::k_engine_download_url);
    std::wstring plain = widen(shell::texts::k_missing_engine_first_line) + L"\n\n" +
                         widen(shell::texts::k_missing_engine_download_lead) + url + L"\n\n" +
                         widen(shell::texts::k_missing_engine_other_account) + L"\n";
    MessageBoxW(nullptr, plain.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace shell::win32
