#pragma once
// Hands addresses to the desktop: web addresses and files to `xdg-open`, mail (a "mailto:" address)
// to `xdg-email` where it is installed, else to `xdg-open`. The program is started with an argument
// vector (never through a shell), so an address reaches the handler as one argument whatever it
// holds. Off until the program enables it (tests and headless runs only record the address).

#include <functional>
#include <string>
#include <vector>

namespace ui::DesktopLauncher {

// Whether addresses are handed to the desktop; false at first.
void setEnabled(bool enabled);
bool isEnabled();

// The full path of an executable named `program` in $PATH, or "" when there is none.
std::string findProgram(const std::string& program);

// Whether a program that sends mail is installed ("xdg-email", else "xdg-open").
bool hasMailHandler();

// The argument vector that opens `url`: {handler path, url}, the handler being "xdg-email" for a
// mail address where installed, else "xdg-open". Empty when no handler is installed or the address
// is not one the desktop opens: only "http:", "https:", "mailto:" and "file:" are handed on, so an
// address never reaches the handler looking like one of its options.
std::vector<std::string> commandFor(const std::string& url);

// Starts the handler for `url` in the background. False (with a line in the log) when there is no
// handler or it could not be started; a handler that later exits with a failure is logged too,
// and `finished` (when given) hears on the main thread whether it succeeded.
bool open(const std::string& url, std::function<void(bool succeeded)> finished = {});

}  // namespace ui::DesktopLauncher
