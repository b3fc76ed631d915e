// VANTREL Terminal on Windows: the hosted web terminal in a native window, shown by WebView2.

#include "app/application.hpp"
#include "app/context.hpp"
#include "shell/win32/engine.hpp"
#include "shell/win32/webview2_engine.hpp"

int main() {
    shell::win32::use_engine(shell::win32::make_webview2_engine());
    return app::run_program(app::build_context);
}
