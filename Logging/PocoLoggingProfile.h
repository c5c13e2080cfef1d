#pragma once

#include "Logging/ThrottledLoggingProfile.h"
#include "Server/Foundation/SpinLock.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>

namespace Orvane::Brevant::Logging {

// Writes each text and a line break to standard error, in one call.
class ConsoleChannel2 : public Poco::Channel
{
public:
    void log(const Poco::Message& message) override;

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
    // The header, the text in its column and further lines aligned under it.
    static String composeLines(const String& header, const String& text);
    // "\n>>>>> <date> <<<<<\n".
    static String dateBanner(const String& date);
    // "HH:MM:SS PRIO TT category file:line".
    static String headerOf(const String& time, const Category* category, const Message& message);

protected:
    ~PocoLoggingProfile() override;

private:
    static Poco::AutoPtr<Poco::Channel> makeChannel(const String& name);

    String lastDate_;
    Orvane::Foundation::SpinLock dateLock_;
    Poco::AutoPtr<Poco::Channel> channel_;
};

// Put before the profile's name in log file names; empty in this system.
// Throws Poco::NotFoundException "Singleton has already been released!" after
// the process-exit clean-up.
String logFilePrefix();
// The process-exit clean-up of the prefix.
void releaseLogFilePrefix();

} // namespace Orvane::Brevant::Logging
