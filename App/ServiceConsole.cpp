/*
 * Installs the route that takes text from the logging channel, cuts it into lines for the
 * diagnostic console and, on the first error, adds one notice that names the log file when there
 * is one.
 */
#include "App/ServiceConsole.h"

#include "Logging/Message.h"
#include "Logging/PocoLoggingProfile.h"
#include "Platform/Foundation/Console.h"

#include <atomic>
#include <string>
#include <string_view>

void routeServiceConsole()
{
    using Orvane::Brevant::Logging::ConsoleChannel2;
    using Orvane::Brevant::Logging::Message;
    ConsoleChannel2::setRoute([](std::string_view text, Message::Priority priority) {
        // One console line per line of the text; the banner's blank lines carry nothing.
        for (std::size_t at = 0; at <= text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            if (end > at) fnd::Console::debug(std::string(text.substr(at, end - at)));
            at = end + 1;
        }
        static std::atomic<bool> said{false};
        // The priority is tested first, so lesser messages leave the flag alone; the exchange lets
        // just one caller through even when several threads report errors together.
        if (priority == Message::Error && !said.exchange(true)) {
            const std::string file = fnd::Console::logFilePath();
            std::string notice = kServiceConsoleErrorNotice;
            if (!file.empty()) notice += " " + file;
            if (!fnd::Console::isVerbose()) notice += " (or run with --verbose)";
            fnd::Console::log(notice);
        }
    });
}
