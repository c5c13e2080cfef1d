#pragma once
// Console lines about something that repeats while it lasts (a server or tracker out of reach, retried
// every few seconds): on stderr only when a line differs from the last one told for the same topic, so
// the terminal says it once and again when it changes; every line still reaches the log file.

#include <string>

namespace fnd::Console {

void logOnChange(const std::string& topic, const std::string& line);
// Forgets a topic's last line (the thing recovered): its next line is told again.
void clearTopic(const std::string& topic);

}  // namespace fnd::Console
