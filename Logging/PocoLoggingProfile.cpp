#include "Logging/PocoLoggingProfile.h"

#include "Logging/LoggingProfilesSink.h"
#include "Logging/PathManager.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/FileChannel.h>
#include <Poco/LocalDateTime.h>
#include <Poco/Message.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::ScopedSpinLock;

namespace {

constexpr std::size_t minimumTextColumn = 67;

struct PrefixHolder
{
    Orvane::Foundation::SpinLock lock;
    String* prefix = nullptr;
    bool released = false;
};

PrefixHolder& prefixHolder()
{
    static PrefixHolder* theHolder = new PrefixHolder;
    return *theHolder;
}

void releasePrefixAtExit()
{
    releaseLogFilePrefix();
}

const bool prefixCleanUpRegistered = [] {
    prefixHolder();
    std::atexit(releasePrefixAtExit);
    return true;
}();

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

String logFilePrefix()
{
    PrefixHolder& h = prefixHolder();
    ScopedSpinLock guard(h.lock);
    if (h.released)
        throw Poco::NotFoundException("Singleton has already been released!");
    if (!h.prefix)
        h.prefix = new String;
    return *h.prefix;
}

void releaseLogFilePrefix()
{
    PrefixHolder& h = prefixHolder();
    String* prefix = nullptr;
    {
        ScopedSpinLock guard(h.lock);
        prefix = h.prefix;
        h.prefix = nullptr;
        h.released = true;
    }
    delete prefix;
}

ConsoleChannel2::~ConsoleChannel2() = default;

void ConsoleChannel2::log(const Poco::Message& message)
{
    std::fprintf(stderr, "%s\n", message.getText().c_str());
}

bool PocoLoggingProfile::isConsoleName(const String& name)
{
    return name == "console" || name.str().rfind("console.", 0) == 0;
}

Poco::AutoPtr<Poco::Channel> PocoLoggingProfile::makeChannel(const String& name)
{
    if (isConsoleName(name))
        return Poco::AutoPtr<Poco::Channel>(new ConsoleChannel2);
    if (!LoggingProfilesSink::isSafeProfileName(name))
        throw Poco::InvalidArgumentException("Profile name must not contain \"/\" or \"..\"", name.str());
    const String path =
        PathManager::instance()->getPath(PathManager::Logs, logFilePrefix() + name + String(".log"), true);
    Poco::AutoPtr<Poco::FileChannel> channel(new Poco::FileChannel);
    channel->setProperty("path", path.str());
    channel->setProperty("rotation", "10 M");
    channel->setProperty("archive", "number");
    channel->setProperty("compress", "true");
    channel->setProperty("purgeCount", "3");
    return Poco::AutoPtr<Poco::Channel>(channel);
}

PocoLoggingProfile::PocoLoggingProfile(const String& name)
    : ThrottledLoggingProfile(name), channel_(makeChannel(name))
{
}

PocoLoggingProfile::PocoLoggingProfile(const String& name, Poco::AutoPtr<Poco::Channel> channel)
    : ThrottledLoggingProfile(name), channel_(std::move(channel))
{
}

PocoLoggingProfile::~PocoLoggingProfile()
{
    try {
        if (channel_)
            channel_->close();
    } catch (...) {
    }
}

String PocoLoggingProfile::dateBanner(const String& date)
{
    return String("\n>>>>> " + date.str() + " <<<<<\n");
}

String PocoLoggingProfile::headerOf(const String& time, const Category* category, const Message& message)
{
    std::string header;
    header.reserve(64);
    header += time.str();
    header += ' ';
    header += Message::priorityLabel(message.priority());
    header += ' ';
    header += String::toHex(static_cast<std::uint32_t>(message.tagCode()) & 0xFF, 2).str();
    header += ' ';
    if (category)
        header += category->name().str();
    header += ' ';
    header += message.file().str();
    header += ':';
    header += std::to_string(message.line());
    return String(std::move(header));
}

String PocoLoggingProfile::composeLines(const String& header, const String& text)
{
    const std::vector<std::string> headerLines = linesOf(header.str());
    const std::vector<std::string> textLines = linesOf(text.str());

    std::size_t width = 0;
    for (const std::string& line : headerLines)
        width = std::max(width, line.size() + 1);
    width = std::max(width, minimumTextColumn);

    const std::size_t count = std::max(headerLines.size(), textLines.size());
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = i < headerLines.size() ? headerLines[i] : std::string();
        line += ' ';
        if (line.size() % 2 != 0)
            line += ' ';
        if (i == 0) {
            while (line.size() < width)
                line += "- ";
            // Further lines start their text where the first one did.
            width = line.size();
        } else if (line.size() < width) {
            line.append(width - line.size(), ' ');
        }
        if (i < textLines.size())
            line += textLines[i];
        out += line;
        if (i + 1 < count)
            out += '\n';
    }
    return String(std::move(out));
}

void PocoLoggingProfile::write(const Category* category, Message& message)
{
    try {
        const String& text = message.text();
        if (text.empty())
            return;
        if (simple()) {
            channel_->log(Poco::Message(LoggingProfile::name().str(), text.str(), Poco::Message::PRIO_INFORMATION));
            return;
        }

        std::string dateTime(19, ' ');
        try {
            dateTime = Poco::DateTimeFormatter::format(Poco::LocalDateTime(Poco::DateTime(message.time())),
                                                       "%Y-%m-%d %H:%M:%S");
        } catch (...) {
            // Blanks in the time field and no banner.
        }
        const String date(dateTime.substr(0, 10));
        const String time(dateTime.size() > 11 ? dateTime.substr(11) : std::string());

        if (date.find('-') != String::npos) {
            bool newDate = false;
            {
                ScopedSpinLock guard(dateLock_);
                if (!(date == lastDate_)) {
                    lastDate_ = date;
                    newDate = true;
                }
            }
            if (newDate)
                channel_->log(Poco::Message(LoggingProfile::name().str(), dateBanner(date).str(),
                                            Poco::Message::PRIO_INFORMATION));
        }

        const String lines = composeLines(headerOf(time, category, message), text);
        channel_->log(Poco::Message(LoggingProfile::name().str(), lines.str(), Poco::Message::PRIO_INFORMATION));
    } catch (...) {
        std::fputs("Unexpected exception caught while logging message.\n", stderr);
    }
}

} // namespace Orvane::Brevant::Logging
