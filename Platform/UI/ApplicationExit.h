#pragma once
// The ways out of a running program besides the main loop's end (Application::main).

#include <functional>
#include <string>

namespace ui {

// What the program's entry does once the main loop has ended and the will-terminate path has run:
// stops its services and leaves the process with the status, never returning. applicationDisplayLost()
// calls it when the main loop cannot be gone back to.
void setApplicationExitHandler(std::function<void(int status)> handler);

// The display the windows are shown on went away (`display` names it): says so in one line and ends
// the program as SIGINT does (the will-terminate path, then the exit handler), with exit status 1.
// Called from inside a call into the dead display connection, which must never be returned to: on the
// main thread the program ends right there; on another thread the main loop is stopped (Application::main
// then returns 1) and the caller blocks until the process is gone.
[[noreturn]] void applicationDisplayLost(const std::string& display);

}  // namespace ui
