// The diagnostic console: one line per call on stderr, stamped with the time and the thread, and,
// once a log folder is set, in "console.log" there too, kept as the system log keeps it: when the
// file passes its size limit it becomes "console.log.1" (older ones move up; the oldest goes).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace fnd::Console {

void log(const std::string& line);
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Diagnostic lines for developers (object lifetimes, layout values, every state version): in the
// log file and the capture hook always, on stderr only when verbose (off at first), so that the
// terminal carries what a person needs: warnings, errors and what the program is doing.
void debug(const std::string& line);
void debugf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setVerbose(bool verbose);
bool isVerbose();

// One line, to stderr or not; log() and debug() come here.
void write(const std::string& line, bool toStandardError);

// Also writes to <folder>/console.log (the folder is made with mode 0700 when missing); an empty
// folder stops writing to a file. False when the file cannot be opened (stderr goes on).
bool setLogFolder(const std::string& folder, size_t maxBytes = 1 << 20, int keptFiles = 3);
std::string logFilePath();  // "" when none

// While held, lines still go to the log file (and the capture hook) at once but wait to be written
// on stderr until the release, so that a question asked on the terminal is not broken by them. At
// most kMaxHeldLines wait; the rest are only counted, and the release says how many were left out.
constexpr size_t kMaxHeldLines = 1000;
void holdStandardError();
void releaseStandardError();
bool standardErrorHeld();

// Tests: the hook receives every message (without the time and thread prefix) as well. Calls into the hook
// are serialised; clearCaptureHook() returns only after a running call has finished.
void setCaptureHook(std::function<void(const std::string&)> hook);
void clearCaptureHook();

}  // namespace fnd::Console
