#pragma once

// Losing the X display is a fatal fault. Xlib calls its I/O error handler when the connection
// to the display breaks, from inside whatever call noticed it, and ends the process itself if
// the handler returns. The shell's handler ends the program's child processes (WebKit's: a page
// busy in a script loop would run on until its process noticed the shell had gone), writes one
// line on standard error and exits with the fatal exit code.

#include <string_view>

namespace shell {

// Installs the handler for the default GDK display when it is an X11 display; the line names
// the product and the display.
void treat_display_loss_as_fatal(std::string_view product_name);

}  // namespace shell
