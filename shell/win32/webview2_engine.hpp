#pragma once

// The WebView2 binding: the engine that the shipped Windows program uses. It is built against the
// engine's SDK (WebView2.h and its loader), which this tree does not carry; its source,
// webview2_engine.cpp, goes beside this header. What it must do, through the SDK's own
// declarations:
//
// - available(): engine_loader_loadable(), then the loader's query for the installed runtime
//   version with no browser folder; true exactly when that query succeeds.
// - create_view(): initialise the thread as a single-threaded apartment; create the environment
//   with options (no browser folder; the settings' data folder; the settings' browser arguments
//   and language), then the controller with the container as parent (private mode from the
//   settings), both through their completion callbacks while this thread keeps retrieving,
//   translating and dispatching messages until each arrives (a quit message meanwhile fails the
//   creation); failures read "failed to create webview: " + cause, an engine error as
//   "WebView2 error: " + the engine's text.
// - then, in this order: the profile's colour scheme only when the settings name one; the
//   default background (opaque or transparent as the settings say); the settings object (status
//   bar off, default context menus on, zoom control and pinch zoom = zoom hotkeys, dev tools off,
//   scripts as set, the user agent only when given, browser accelerator keys on, general autofill
//   as set, swipe navigation off, non-client region support on); the handlers for the page's
//   WindowCloseRequested (hooks.on_page_closed), ContentLoading / NavigationCompleted
//   (on_load_started / on_load_finished), NavigationStarting (on_navigation_starting: cancel on
//   false) and NewWindowRequested (marked handled, nothing opens); WebMessageReceived
//   (on_web_message with the source URL); every script of settings.scripts through
//   AddScriptToExecuteOnDocumentCreated, in order (the post-message shim is the first, and must
//   hand its text to the host-message channel); a WebResourceRequested filter for each of
//   settings.scheme_filters, all resource kinds and request sources, answering through
//   on_scheme_request (possibly later, with a deferral); then Navigate(settings.url).
// - external drops off (AllowExternalDrop false) when settings.shell_handles_drops; visibility
//   and focus as set; set_bounds, set_visible, move_focus (programmatic reason), parent_moved
//   (NotifyParentWindowPositionChanged) and evaluate_script (ExecuteScript) on the controller;
//   closing the controller when the view is destroyed.

#include <memory>

#include "shell/win32/engine.hpp"

namespace shell::win32 {

std::unique_ptr<Engine> make_webview2_engine();

}  // namespace shell::win32
