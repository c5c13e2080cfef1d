#pragma once

#include <string>

// Sets up the service core's logging from the logging profiles of the
// application bundle. Only the first call in a process does anything.
void OVSetUpLogging();

// Writes prefix and text as one console line. Unless keepPrefix is set, the
// prefix is cut to its first 61 bytes and filled to 63 with blanks (at even
// positions) and "_" (at odd ones), so that the texts line up.
void OVLogPadded(const std::string& prefix, const std::string& text, bool keepPrefix);

// The line OVLogPadded writes.
std::string OVPaddedLogLine(const std::string& prefix, const std::string& text, bool keepPrefix);
