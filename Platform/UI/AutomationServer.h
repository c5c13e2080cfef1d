#pragma once
// The automation channel of the running program: a local stream socket (mode 0600) that takes
// the line protocol of AutomationCommand.h, one client at a time, and answers every line with
// zero or more lines of output and a last line "ok [...]" or "error MESSAGE". Commands run on
// the main loop; touches are real touch events on the key window, in real time.

#include <functional>
#include <optional>
#include <string>

namespace ui {

class AutomationServer {
public:
    // Listens at `path` (an old socket there is replaced). False, with the reason logged, when
    // the socket cannot be made.
    static bool start(const std::string& path);
    static void stop();
    static bool isRunning();

    // Runs one line on the main loop (call there); `done` gets the whole reply, once.
    static void handleLine(const std::string& line, std::function<void(const std::string& reply)> done);

    // What `statistics` answers: the playing item's statistics as one line, or nullopt when
    // nothing plays. The program installs it (this layer knows no player); called on the main loop.
    using StatisticsProvider = std::function<std::optional<std::string>()>;
    static void setStatisticsProvider(StatisticsProvider provider);
};

}  // namespace ui
