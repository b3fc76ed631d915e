#pragma once

// The stand-in engine: what the Windows tests run the shell with, on machines without the
// WebView2 SDK. It is available exactly when the engine's loader can be loaded (the tests put a
// loader of their own beside the program, or none). Its view is a child window that fills the
// container and shows the page address; it opens no page and runs no script.
//
// So that the tests can see the window as the program itself sees it, the view answers the
// registered message "VantrelStandInReport" by writing one line to standard error:
//   report {"title":..,"dpi":..,"client":[w,h],"window":[w,h],"minTrack":[w,h],
//           "smallIcon":"<w>x<h>:<hex BGRA>",
//           "bigIcon":null|"..","url":..,"scripts":n,"browserArguments":..,"dataFolder":..}
// minTrack is the window procedure's answer to WM_GETMINMAXINFO, the icons what WM_GETICON
// hands back, read out as 32-bit top-down pixels.

#include <memory>

#include "shell/win32/engine.hpp"

namespace shell::win32 {

inline constexpr wchar_t stand_in_view_class[] = L"VantrelStandInView";
inline constexpr wchar_t stand_in_report_message[] = L"VantrelStandInReport";

std::unique_ptr<Engine> make_stand_in_engine();

}  // namespace shell::win32
