#pragma once

// The dialog shown when a web view is to be created and no engine is available: a modal task
// dialog owned by no window, titled "Error", with the error icon and one OK button (Escape
// dismisses it too), whose text names the engine and links to its download page. Activating the
// link opens the page with the system's default handler; the dialog stays until dismissed.

#include <string>

namespace shell::win32 {

// The dialog's text, line by line, with the link as task-dialog markup.
std::wstring missing_engine_text();

// Shows the dialog and returns when it is dismissed.
void show_missing_engine_dialog();

}  // namespace shell::win32
