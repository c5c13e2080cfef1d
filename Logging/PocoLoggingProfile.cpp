/*
 * Writes log messages as aligned text lines to a console, a log file or another Poco channel.
 * write() takes the message's text, sends a banner when the date changes, builds a header from
 * time, priority, tag code, category and source position, sets header and text in two columns, and
 * passes the result to emit(), which picks the channel's call. The log file prefix, the console
 * route and the cached time stamp are shared by the whole process, each behind its own lock. The
 * prefix cannot be read after the exit clean-up.
 */
#include "Logging/PocoLoggingProfile.h"

#include "Logging/LoggingProfilesSink.h"
#include "Logging/PathManager.h"

#include <Poco/Exception.h>
#include <Poco/Message.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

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

// The line of text that starts at start: its end, and where the next line starts (npos after the last).
std::string_view lineAt(std::string_view text, std::size_t& start)
{
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? std::string_view::npos : end + 1;
    return line;
}

// Counts a final newline as the start of one more, empty line, and an empty text as one line, just
// as walking the text with lineAt does: "a\n" has 2.
std::size_t lineCount(std::string_view text)
{
    std::size_t count = 1;
    for (char c : text)
        count += c == '\n';
    return count;
}

// The last local date and time made, by the second of the time it was made for.
struct LocalStampCache
{
    Orvane::Foundation::SpinLock lock;
    // No message time gives this second, so the first request always fills the cache.
    std::int64_t second = INT64_MIN;
    std::int64_t zoneCheckedAt = INT64_MIN; // wall-clock second of the last time-zone check
    char text[20] = {};
};

LocalStampCache& stampCache()
{
    static LocalStampCache* cache = new LocalStampCache;
    return *cache;
}

// Rounds down where plain division rounds towards zero, so times before 1970 fall into the right
// second: -1500000 by 1000000 gives -2, not -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

// Returns a copy made under the lock, so the caller's text stays valid when the prefix is
// released. The prefix starts out empty on first use.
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

namespace {

struct ConsoleRouteHolder
{
    std::mutex mutex;
    // Shared so that a thread in the middle of a call keeps its route alive while setRoute puts
    // another in its place.
    std::shared_ptr<const ConsoleChannel2::Route> route;
};

ConsoleRouteHolder& consoleRoute()
{
    static ConsoleRouteHolder* holder = new ConsoleRouteHolder;
    return *holder;
}

std::shared_ptr<const ConsoleChannel2::Route> currentConsoleRoute()
{
    ConsoleRouteHolder& holder = consoleRoute();
    std::lock_guard<std::mutex> guard(holder.mutex);
    return holder.route;
}

} // namespace

ConsoleChannel2::~ConsoleChannel2() = default;

// An empty route brings back output to stderr. Calls that already fetched the old route may still
// be running it when this returns.
void ConsoleChannel2::setRoute(Route route)
{
    auto next = route ? std::make_shared<const Route>(std::move(route)) : nullptr;
    ConsoleRouteHolder& holder = consoleRoute();
    std::lock_guard<std::mutex> guard(holder.mutex);
    holder.route = std::move(next);
}

void ConsoleChannel2::log(const Poco::Message& message)
{
    logText(message.getText(), Message::Info);
}

void ConsoleChannel2::logText(std::string_view text)
{
    logText(text, Message::Info);
}

void ConsoleChannel2::logText(std::string_view text, Message::Priority priority)
{
    // As "%s": the text ends at a zero byte.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    // The route is called on a fetched copy, after the mutex is released, so a slow route does not
    // hold up setRoute or other threads.
    if (auto route = currentConsoleRoute()) {
        try {
            (*route)(text, priority);
        } catch (...) {
            // A route that fails loses the line, never the message's caller.
        }
        return;
    }
    // A printf precision is an int, so the length is capped before the cast.
    std::fprintf(stderr, "%.*s\n", int(std::min<std::size_t>(text.size(), INT32_MAX)), text.data());
}

bool PocoLoggingProfile::isConsoleName(const String& name)
{
    // Matches "console" and "console.net" but not "consoles", which gets a log file.
    return name == "console" || name.str().rfind("console.", 0) == 0;
}

Poco::AutoPtr<Poco::Channel> PocoLoggingProfile::makeChannel(const String& name)
{
    if (isConsoleName(name))
        return Poco::AutoPtr<Poco::Channel>(new ConsoleChannel2);
    // The name becomes part of a file path, so it is checked before the path is built and the
    // folder made. With an empty prefix, "core" ends up as core.log in the Logs folder.
    if (!LoggingProfilesSink::isSafeProfileName(name))
        throw Poco::InvalidArgumentException("Profile name must not contain \"/\" or \"..\"", name.str());
    const String path =
        PathManager::instance()->getPath(PathManager::Logs, logFilePrefix() + name + String(".log"), true);
    Poco::AutoPtr<LogFileChannel> channel(new LogFileChannel);
    channel->setProperty("path", path.str());
    channel->setProperty("rotation", "10 M");
    channel->setProperty("archive", "number");
    channel->setProperty("compress", "true");
    channel->setProperty("purgeCount", "3");
    return Poco::AutoPtr<Poco::Channel>(channel);
}

// The channel's kind is found once here, so that emit() needs no cast for each message. channel_
// owns the object and the two plain pointers only look at it; they are null when the channel is of
// another kind.
PocoLoggingProfile::PocoLoggingProfile(const String& name)
    : ThrottledLoggingProfile(name), channel_(makeChannel(name)),
      textChannel_(dynamic_cast<TextChannel*>(channel_.get())),
      console_(dynamic_cast<ConsoleChannel2*>(channel_.get()))
{
}

PocoLoggingProfile::PocoLoggingProfile(const String& name, Poco::AutoPtr<Poco::Channel> channel)
    : ThrottledLoggingProfile(name), channel_(std::move(channel)),
      textChannel_(dynamic_cast<TextChannel*>(channel_.get())),
      console_(dynamic_cast<ConsoleChannel2*>(channel_.get()))
{
}

PocoLoggingProfile::~PocoLoggingProfile()
{
    // An exception leaving a destructor would end the program, so a failing close is swallowed.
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

// Appends fields in the form "12:34:56 WARN  2C core.net Server.cpp:42". A null category leaves
// its field empty but keeps both blanks around it.
void PocoLoggingProfile::appendHeader(std::string& out, std::string_view time, const Category* category,
                                      const Message& message)
{
    static const char hex[] = "0123456789ABCDEF";
    // Only the low byte of the tag code is shown: 300 is 0x12C and prints as "2C", -1 prints as
    // "FF".
    const unsigned tag = static_cast<std::uint32_t>(message.tagCode()) & 0xFF;
    out += time;
    out += ' ';
    out += Message::priorityLabel(message.priority());
    out += ' ';
    out += hex[tag >> 4];
    out += hex[tag & 0xF];
    out += ' ';
    if (category)
        out += category->name().str();
    out += ' ';
    out += message.file().str();
    out += ':';
    // The longest 32-bit number, -2147483648, takes 11 characters, so the conversion cannot run
    // out of room.
    char number[16];
    const auto written = std::to_chars(number, number + sizeof number, message.line());
    out.append(number, written.ptr);
}

namespace {

// Appends pairs of a dash and a blank until the line from lineStart is at least width long.
void appendDashes(std::string& out, std::size_t lineStart, std::size_t width)
{
    static constexpr std::string_view dashes = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - ";
    const std::size_t length = out.size() - lineStart;
    if (length >= width)
        return;
    // Rounded up to an even count so that whole pairs are added: from length 52 to width 67 15 are
    // missing, 16 are added, and the text starts at offset 68. The pattern's own length must stay
    // even too, or dashes and blanks would fall out of step between chunks.
    std::size_t missing = (width - length + 1) / 2 * 2;
    while (missing > 0) {
        const std::size_t n = std::min(missing, dashes.size());
        out.append(dashes.data(), n);
        missing -= n;
    }
}

} // namespace

// Sets header lines on the left and text lines on the right, appending to out without a newline at
// the end. The shorter side is left blank once its lines run out.
void PocoLoggingProfile::appendLines(std::string& out, std::string_view header, std::string_view text)
{
    // One header line and one text line, the common case.
    if (header.find('\n') == std::string_view::npos && text.find('\n') == std::string_view::npos) {
        const std::size_t lineStart = out.size();
        out += header;
        out += ' ';
        // An even length here puts the dashes in the same columns on every message, whatever the
        // length of the header.
        if ((out.size() - lineStart) % 2 != 0)
            out += ' ';
        appendDashes(out, lineStart, std::max(minimumTextColumn, header.size() + 1));
        out += text;
        return;
    }

    std::size_t width = minimumTextColumn;
    // The longest header line decides the column, with one more place for the blank after it.
    for (std::size_t at = 0; at != std::string_view::npos;)
        width = std::max(width, lineAt(header, at).size() + 1);

    const std::size_t count = std::max(lineCount(header), lineCount(text));
    std::size_t headerAt = 0, textAt = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t lineStart = out.size();
        if (headerAt != std::string_view::npos)
            out += lineAt(header, headerAt);
        out += ' ';
        if ((out.size() - lineStart) % 2 != 0)
            out += ' ';
        if (i == 0) {
            appendDashes(out, lineStart, width);
            // Further lines start their text where the first one did.
            width = out.size() - lineStart;
        } else if (out.size() - lineStart < width) {
            out.append(width - (out.size() - lineStart), ' ');
        }
        if (textAt != std::string_view::npos)
            out += lineAt(text, textAt);
        if (i + 1 < count)
            out += '\n';
    }
}

// Fills text with 19 characters and a closing zero. On failure it returns false and leaves text as
// it was, which is how write() keeps its blanks.
bool PocoLoggingProfile::localDateTime(const Poco::Timestamp& time, char (&text)[20])
{
    const std::int64_t second = floorDiv(time.epochMicroseconds(), 1000000);
    LocalStampCache& cache = stampCache();
    Orvane::Foundation::ScopedSpinLock guard(cache.lock);
    if (second != cache.second) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // The zone is checked at most once per wall-clock second while messages stay within one
        // minute, and again when a message's minute differs from the cached one, as a change of
        // offset may lie between them.
        if (now.tv_sec != cache.zoneCheckedAt || floorDiv(second, 60) != floorDiv(cache.second, 60)) {
            // Rereads the zone (the TZ variable, the zone file) when it changed.
            tzset();
            cache.zoneCheckedAt = now.tv_sec;
        }
        const std::time_t t = static_cast<std::time_t>(second);
        std::tm local{};
        char made[20];
        // Made in a separate buffer so that a failed conversion leaves the cached text and its
        // second matching. A year that does not take four characters fails the length test.
        if (!localtime_r(&t, &local) || std::strftime(made, sizeof made, "%Y-%m-%d %H:%M:%S", &local) != 19)
            return false;
        std::memcpy(cache.text, made, sizeof made);
        cache.second = second;
    }
    std::memcpy(text, cache.text, sizeof text);
    return true;
}

// The console is tried first because it alone receives the priority; a plain Poco channel gets
// information level for everything.
void PocoLoggingProfile::emit(std::string_view text, Message::Priority priority)
{
    if (console_)
        console_->logText(text, priority);
    else if (textChannel_)
        textChannel_->logText(text);
    else
        channel_->log(Poco::Message(LoggingProfile::name().str(), std::string(text), Poco::Message::PRIO_INFORMATION));
}

void PocoLoggingProfile::emit(std::string& text, Message::Priority priority)
{
    if (!console_ && textChannel_)
        textChannel_->logLine(text);
    else
        emit(std::string_view(text), priority);
}

void PocoLoggingProfile::write(const Category* category, Message& message)
{
    try {
        const String& text = message.text();
        // A message without text leaves no trace, not even a date banner.
        if (text.empty())
            return;
        if (simple()) {
            emit(std::string_view(text.str()), message.priority());
            return;
        }

        // Blanks in the time field and no banner when the time cannot be made.
        char dateTime[20];
        std::memset(dateTime, ' ', 19);
        dateTime[19] = 0;
        if (localDateTime(message.time(), dateTime)) {
            const String date(std::string(dateTime, 10));
            bool newDate = false;
            {
                // Comparing and storing under one lock lets just one thread announce a new date.
                // The banner is sent after the lock is released, so another thread's line may come
                // out before it.
                ScopedSpinLock guard(dateLock_);
                if (!(date == lastDate_)) {
                    lastDate_ = date;
                    newDate = true;
                }
            }
            if (newDate)
                emit(std::string_view(dateBanner(date).str()), 0);
        }

        // Built in buffers of this thread, kept for their capacity.
        thread_local std::string header;
        thread_local std::string lines;
        header.clear();
        lines.clear();
        // In "YYYY-MM-DD HH:MM:SS" the date is the first 10 characters and the time the 8 from
        // offset 11.
        appendHeader(header, std::string_view(dateTime + 11, 8), category, message);
        appendLines(lines, header, text.str());
        emit(lines, message.priority());
    } catch (...) {
        // No exception reaches the log statement; the notice goes straight to stderr because the
        // channel itself may be what failed.
        std::fputs("Unexpected exception caught while logging message.\n", stderr);
    }
}

} // namespace Orvane::Brevant::Logging
