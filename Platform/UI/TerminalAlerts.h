#pragma once
// Alerts asked on a terminal, for a program running without a window: the front alert is
// printed (title, message, buttons by number), its text fields are read line by line (secure
// fields with echo off) and then the number of a button. Lines are read on a thread of their
// own and handled on the main loop; one line is at most 4096 bytes (the rest is dropped). An
// empty line picks the default button (Return), a line of Escape the one of the cancel role.
// While a question waits, console lines go only to the log file; they are printed after it.

#include <memory>

namespace ui {

class TerminalAlerts {
public:
    // Starts asking on `inFd` / `outFd` (not owned). Call on the main thread; once at a time.
    static void start(int inFd, int outFd);
    // Stops listening to alerts; the reader thread ends at the input's end (it is detached
    // when the input stays open). Echo is turned back on.
    static void stop();
    static bool isRunning();
};

}  // namespace ui
