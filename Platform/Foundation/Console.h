// The diagnostic console: one line per call on stderr, stamped with the time and the thread.
#pragma once

#include <functional>
#include <string>

namespace fnd::Console {

void log(const std::string& line);
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests: the hook receives every message (without the time and thread prefix) as well. Calls into the hook
// are serialised; clearCaptureHook() returns only after a running call has finished.
void setCaptureHook(std::function<void(const std::string&)> hook);
void clearCaptureHook();

}  // namespace fnd::Console
