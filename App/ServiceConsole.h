#pragma once

// The service core's console lines (the tracker client's, stamped with file and line, and the
// date banners between them) go to the program's diagnostic console: always into its log file,
// onto the terminal only with --verbose. The first error among them is said once on the terminal
// in words, with where the details are.
void routeServiceConsole();

// The sentence said once for the first error of the service core.
constexpr const char* kServiceConsoleErrorNotice =
    "vesparo-hd: the tracker service reported a problem; the details are in the log file";
