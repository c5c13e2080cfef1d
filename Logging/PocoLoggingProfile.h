#pragma once

#include "Logging/LogFileChannel.h"
#include "Logging/Message.h"
#include "Logging/ThrottledLoggingProfile.h"
#include "Server/Foundation/SpinLock.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Timestamp.h>

#include <functional>
#include <string>
#include <string_view>

namespace Orvane::Brevant::Logging {

// Writes each text and a line break to standard error, in one call; or, once a program has
// set a route, hands each text with the priority of its message to that route instead (a
// program with a console of its own decides what reaches the terminal).
class ConsoleChannel2 : public Poco::Channel, public TextChannel
{
public:
    // The text as written (a message's lines, or a date banner with priority 0).
    using Route = std::function<void(std::string_view text, Message::Priority priority)>;
    // Process-wide; an empty route writes to standard error again.
    static void setRoute(Route route);

    void log(const Poco::Message& message) override;
    void logText(std::string_view text) override;
    void logText(std::string_view text, Message::Priority priority);

protected:
    ~ConsoleChannel2() override;
};

// The profile that writes lines: a profile named "console" or beginning with
// "console." to standard error, every other one to its own rotating log file
// <logs folder>/<prefix><name>.log (a new file after 10 megabytes, numbered and
// compressed archives, the three newest kept). Each message becomes
//   HH:MM:SS PRIO TT category file:line - - - text
// with the text in a column from 68 on, and a date banner precedes the first
// message of each date.
class PocoLoggingProfile : public ThrottledLoggingProfile
{
public:
    // Throws Poco::InvalidArgumentException for a file profile whose name holds
    // "/" or "..", and Poco's file exceptions when the logs folder cannot be made.
    explicit PocoLoggingProfile(const String& name);
    // Writes to the given channel.
    PocoLoggingProfile(const String& name, Poco::AutoPtr<Poco::Channel> channel);

    // Never throws: a failure is reported on standard error and the message dropped.
    void write(const Category* category, Message& message) override;

    Poco::Channel* channel() noexcept { return channel_.get(); }

    static bool isConsoleName(const String& name);
    // Appends the header, the text in its column and further lines aligned under it.
    static void appendLines(std::string& out, std::string_view header, std::string_view text);
    // "\n>>>>> <date> <<<<<\n".
    static String dateBanner(const String& date);
    // Appends "HH:MM:SS PRIO TT category file:line".
    static void appendHeader(std::string& out, std::string_view time, const Category* category,
                             const Message& message);
    // "%Y-%m-%d %H:%M:%S" of the time in local time; false (and the text untouched) when it cannot be made.
    // The time zone is asked of the C library again at most once per second of the wall clock, and
    // whenever the time is in another minute than the one before.
    static bool localDateTime(const Poco::Timestamp& time, char (&text)[20]);

protected:
    ~PocoLoggingProfile() override;

private:
    static Poco::AutoPtr<Poco::Channel> makeChannel(const String& name);
    void emit(std::string_view text, Message::Priority priority);
    void emit(std::string& text, Message::Priority priority);

    String lastDate_;
    Orvane::Foundation::SpinLock dateLock_;
    Poco::AutoPtr<Poco::Channel> channel_;
    // The channel, when it takes bare texts.
    TextChannel* textChannel_ = nullptr;
    // The channel, when it is the console (which is told each text's priority).
    ConsoleChannel2* console_ = nullptr;
};

// Put before the profile's name in log file names; empty in this system.
// Throws Poco::NotFoundException "Singleton has already been released!" after
// the process-exit clean-up.
String logFilePrefix();
// The process-exit clean-up of the prefix.
void releaseLogFilePrefix();

} // namespace Orvane::Brevant::Logging
