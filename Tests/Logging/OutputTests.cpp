/*
 * Checks how a logging profile turns a message into output: the header, the column where the text
 * starts, the date banner, the time stamp and the place the text ends up. A test builds a profile,
 * either around the fixture's capturing channel or from a name that selects a console or file
 * channel, passes a category and a message to write(), and compares what arrives. The later tests
 * drive the file channel directly and compare it with Poco's own for rotation, size tracking,
 * appending and file mode. The console route, the TZ variable and the captured standard error
 * belong to the whole process, so tests have to restore them.
 */
#include "Logging/PathManager.h"
#include "Logging/PocoLoggingProfile.h"

#include "Server/Foundation/AutoPtr.h"
#include "Tests/Support/TestHome.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/FileChannel.h>
#include <Poco/LocalDateTime.h>
#include <Poco/Message.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orvane::Brevant::Logging;
using Orvane::Brevant::PathManager;
using Orvane::Foundation::AutoPtr;
using Orvane::Foundation::String;

namespace {

// Keeps texts in the order they arrive, so a date banner and the message after it show up as two
// separate entries.
class CaptureChannel : public Poco::Channel
{
public:
    void log(const Poco::Message& message) override
    {
        // Throws before anything is stored, so a failed write leaves no entry behind.
        if (fail)
            throw Poco::IOException("disk full");
        texts.push_back(message.getText());
    }
    std::vector<std::string> texts;
    bool fail = false;
};

// GoogleTest builds a new fixture for each test, so captured texts and the fail flag do not carry
// over from one test to the next.
class OutputTest : public ::testing::Test
{
protected:
    AutoPtr<PocoLoggingProfile> profileWith(const char* name)
    {
        // The second argument makes the new pointer take a reference of its own. Without it, the
        // fixture and the profile would both release the one reference the fixture holds.
        return AutoPtr<PocoLoggingProfile>(new PocoLoggingProfile(name, Poco::AutoPtr<Poco::Channel>(channel, true)));
    }

    Message message(const std::string& file, const std::string& text, Message::Priority priority = Message::Info)
    {
        Message m(priority, String(file), 42, "f", "void f()", nullptr, "", 0, String(text));
        m.setTime(time);
        return m;
    }

    // Converts to local time, as the profile's stamps do, so the result matches in whatever zone
    // the test runs.
    static std::string clock(const Poco::Timestamp& t)
    {
        return Poco::DateTimeFormatter::format(Poco::LocalDateTime(Poco::DateTime(t)), "%H:%M:%S");
    }

    Poco::AutoPtr<CaptureChannel> channel{new CaptureChannel};
    // Must stay above the category, which is obtained from it: members are initialised in the
    // order they are declared.
    Manager manager;
    Category* category = manager.getCategory("core.test");
    // Built from local time, so it formats as 2024-05-06 07:08:09 whatever the zone of the
    // machine.
    Poco::Timestamp time = Poco::LocalDateTime(2024, 5, 6, 7, 8, 9).timestamp();
};

// Reads the file as it stands, line ends included. A file that cannot be opened gives an empty
// string, not an error.
std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(OutputTest, TheHeaderHasItsFieldsInOrder)
{
    auto profile = profileWith("p");
    int object = 0;
    // The number 0x1AB is expected as "AB": the header has room for two hex digits and shows the
    // low ones.
    Message m(Message::Warn, "/src/File.cpp", 7, "f", "f()", &object, "", 0x1AB, String("text"));
    m.setTime(time);
    profile->write(category, m);
    // A new profile has announced no date yet, so its first write sends two texts, the banner and
    // then the message.
    ASSERT_EQ(2u, channel->texts.size());
    EXPECT_EQ("\n>>>>> 2024-05-06 <<<<<\n", channel->texts[0]);
    // 38 characters, two blanks to 40, fourteen pairs to 68.
    std::string expected = "07:08:09 WARN  AB core.test File.cpp:7  ";
    for (int i = 0; i < 14; ++i)
        expected += "- ";
    EXPECT_EQ(expected + "text", channel->texts[1]);
}

// The text starts at column 68, or a little after the header if that is too long. One blank
// follows the header, a second one if the length is then odd, and "- " pairs fill up to 68. Lines
// after a line break are indented to the column where the first one began, so a header of 70
// indents them by 72.
TEST_F(OutputTest, TheTextColumnFollowsTheHeaderLength)
{
    struct Case
    {
        std::size_t headerLength;
        std::string text;
        std::string expectedAfterHeader;
    };
    // 19 fixed characters, "core.test", the file name, ":42".
    auto fileOfHeaderLength = [](std::size_t length) { return std::string(length - 31 - 4, 'F') + ".cpp"; };
    // For length 63 the lambda gives 28 letters and ".cpp", 32 characters; with the other 31 the
    // header comes to 63.
    const Case cases[] = {
        // 63: the header and a blank make 64, two pairs reach 68.
        {63, "hello", " - - hello"},
        {63, "one\ntwo", " - - one\n" + std::string(68, ' ') + "two"},
        {63, "ends\n", " - - ends\n" + std::string(68, ' ')},
        // 64: a blank, another to make it even, one pair: 68.
        {64, "x", "  - x"},
        // 70: the header, a blank and another make 72; no pair.
        {70, "hello", "  hello"},
        {70, "a\nb", "  a\n" + std::string(72, ' ') + "b"},
        {71, "x", " x"},
    };
    for (const Case& c : cases) {
        channel->texts.clear();
        // A new profile for each case brings the banner back, which keeps the message at index 1.
        auto profile = profileWith("p");
        Message m = message(fileOfHeaderLength(c.headerLength), c.text);
        profile->write(category, m);
        ASSERT_EQ(2u, channel->texts.size());
        const std::string& line = channel->texts[1];
        // Guards the substr() below, which throws if its start lies beyond the end of the string.
        ASSERT_GE(line.size(), c.headerLength);
        // The first 28 characters are the stamp (8), a blank, the padded level (5), a blank, the
        // number (2), a blank, the category (9) and a blank.
        EXPECT_EQ(clock(time) + " INFO  00 core.test ", line.substr(0, 28));
        EXPECT_EQ(c.expectedAfterHeader, line.substr(c.headerLength)) << "header length " << c.headerLength;
    }
}

// Four messages give six texts: the banner returns when the date differs from that of the message
// before, not with each message. The two times are two seconds apart, so what counts is the
// calendar date and not the time passed.
TEST_F(OutputTest, ABannerPrecedesTheFirstMessageOfEachDate)
{
    auto profile = profileWith("p");
    const Poco::Timestamp late = Poco::LocalDateTime(2024, 12, 31, 23, 59, 59).timestamp();
    const Poco::Timestamp early = Poco::LocalDateTime(2025, 1, 1, 0, 0, 1).timestamp();
    for (const Poco::Timestamp& t : {late, late, early, early}) {
        Message m = message("F.cpp", "x");
        m.setTime(t);
        profile->write(category, m);
    }
    ASSERT_EQ(6u, channel->texts.size());
    EXPECT_EQ("\n>>>>> 2024-12-31 <<<<<\n", channel->texts[0]);
    EXPECT_EQ("23:59:59", channel->texts[1].substr(0, 8));
    EXPECT_EQ("23:59:59", channel->texts[2].substr(0, 8));
    EXPECT_EQ("\n>>>>> 2025-01-01 <<<<<\n", channel->texts[3]);
    EXPECT_EQ("00:00:01", channel->texts[4].substr(0, 8));
}

// A simple profile sends no banner and no header, and leaves the line break in the text without
// indenting what follows. The empty message adds no entry at all, not even an empty one.
TEST_F(OutputTest, SimpleProfilesWriteTheBareTextAndEmptyTextsNothing)
{
    auto profile = profileWith("p");
    profile->setSimple(true);
    Message m = message("F.cpp", "bare\ntext");
    profile->write(category, m);
    Message empty = message("F.cpp", "");
    profile->write(category, empty);
    EXPECT_EQ((std::vector<std::string>{"bare\ntext"}), channel->texts);
}

// write() catches what the channel throws and prints one fixed line, so a broken output does not
// stop the caller. The second write yields one text and not two: the failed attempt has already
// used up the banner for that date.
TEST_F(OutputTest, AFailingChannelIsReportedAndTheProfileGoesOn)
{
    auto profile = profileWith("p");
    channel->fail = true;
    Message m = message("F.cpp", "lost");
    ::testing::internal::CaptureStderr();
    profile->write(category, m);
    EXPECT_EQ("Unexpected exception caught while logging message.\n", ::testing::internal::GetCapturedStderr());
    channel->fail = false;
    profile->write(category, m);
    EXPECT_EQ(1u, channel->texts.size());
}

TEST_F(OutputTest, ConsoleProfilesWriteToStandardError)
{
    for (const char* name : {"console", "console.debug"}) {
        AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile(name));
        // The name alone selects the channel here: "console" itself, or "console" followed by a
        // dot and more.
        ASSERT_NE(nullptr, dynamic_cast<ConsoleChannel2*>(profile->channel())) << name;
        profile->setSimple(true);
        Message m = message("F.cpp", "to the console");
        ::testing::internal::CaptureStderr();
        profile->write(category, m);
        // The line break comes from the console channel, since the message text has none.
        EXPECT_EQ("to the console\n", ::testing::internal::GetCapturedStderr());
    }
    EXPECT_FALSE(std::filesystem::exists(testing_support::testHome() + "/Library/Logs/VesparoHD/console.log"));
}

// A program with a console of its own routes the console profiles' texts there, each with the
// priority of its message (a date banner with none); without a route they reach standard error.
TEST_F(OutputTest, ARoutedConsoleGetsEachTextWithItsPriority)
{
    struct Routed {
        std::string text;
        Message::Priority priority;
    };
    std::vector<Routed> routed;
    // The route is shared by the whole process and refers to the local vector, so it has to be
    // cleared before the vector goes away. The text is copied because a string_view does not own
    // its characters.
    ConsoleChannel2::setRoute([&routed](std::string_view text, Message::Priority priority) {
        routed.push_back({std::string(text), priority});
    });
    AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile("console"));
    Message failed = message("CryptoHelper.cpp", "bad decrypt", Message::Error);
    Message said = message("F.cpp", "said", Message::Info);
    ::testing::internal::CaptureStderr();
    profile->write(category, failed);
    profile->write(category, said);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    // Three texts from two messages: the banner comes first, then the error, then the information.
    // The second message has the same date and so brings no banner.
    ASSERT_EQ(3u, routed.size());
    EXPECT_EQ("\n>>>>> 2024-05-06 <<<<<\n", routed[0].text);
    EXPECT_EQ(0, routed[0].priority);
    EXPECT_NE(std::string::npos, routed[1].text.find("ERROR 00 core.test CryptoHelper.cpp:42 ")) << routed[1].text;
    EXPECT_EQ(Message::Error, routed[1].priority);
    EXPECT_EQ(Message::Info, routed[2].priority);

    // Without a route: standard error again.
    ConsoleChannel2::setRoute({});
    profile->setSimple(true);
    ::testing::internal::CaptureStderr();
    profile->write(category, said);
    EXPECT_EQ("said\n", ::testing::internal::GetCapturedStderr());
    // Still three: the last message went to standard error and not to the former route as well.
    EXPECT_EQ(3u, routed.size());
}

TEST_F(OutputTest, OtherProfilesWriteRotatingLogFilesInTheLogsFolder)
{
    // The capital letter matters: channel names are compared exactly, so "Console" is an ordinary
    // file profile and not the console.
    AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile("Console"));
    auto* file = dynamic_cast<Poco::FileChannel*>(profile->channel());
    ASSERT_NE(nullptr, file);
    const std::string path = testing_support::testHome() + "/Library/Logs/VesparoHD/Console.log";
    EXPECT_EQ(path, file->getProperty("path"));
    // With these properties Poco starts a new file at 10 megabytes, numbers and compresses the old
    // ones, and keeps three of them.
    EXPECT_EQ("10 M", file->getProperty("rotation"));
    EXPECT_EQ("number", file->getProperty("archive"));
    EXPECT_EQ("true", file->getProperty("compress"));
    EXPECT_EQ("3", file->getProperty("purgeCount"));
    // The folder is made with the profile; the file with its first line.
    EXPECT_TRUE(std::filesystem::is_directory(testing_support::testHome() + "/Library/Logs/VesparoHD"));
    EXPECT_FALSE(std::filesystem::exists(path));

    Message m = message("F.cpp", "into the file");
    profile->write(category, m);
    const std::string text = fileText(path);
    // The banner ends with a line break of its own and the file channel adds another, hence the
    // two at the end.
    EXPECT_EQ(0u, text.find("\n>>>>> 2024-05-06 <<<<<\n\n")) << text;
    EXPECT_NE(std::string::npos, text.find("INFO  00 core.test F.cpp:42 ")) << text;
    EXPECT_NE(std::string::npos, text.find("into the file\n")) << text;
}

// The constructor throws for a name with a slash or for "..", since the name becomes part of the
// file's path. "../outside" would otherwise end up as outside.log one folder above, which is the
// path checked at the end.
TEST_F(OutputTest, AFileProfileNameCannotLeaveTheLogsFolder)
{
    for (const char* name : {"../outside", "a/b", ".."})
        EXPECT_THROW(AutoPtr<PocoLoggingProfile>(new PocoLoggingProfile(name)), Poco::InvalidArgumentException)
            << name;
    EXPECT_FALSE(std::filesystem::exists(testing_support::testHome() + "/Library/Logs/outside.log"));
}

TEST_F(OutputTest, TheLogFilePrefixIsEmpty)
{
    EXPECT_EQ("", logFilePrefix().str());
}

namespace {

// Sets TZ for the test's length and gives the old value back.
class ZoneSetting
{
public:
    ZoneSetting()
    {
        // Copies the value, because the pointer from getenv() may no longer hold once the variable
        // is changed.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
    }
    ~ZoneSetting()
    {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library read the restored variable, so later tests do not go on with this
        // test's zone.
        tzset();
    }
    // Changes the variable alone. The C library takes up a new zone when a call such as tzset() or
    // localtime() reads it.
    void set(const char* zone) { setenv("TZ", zone, 1); }

private:
    // Empty means that TZ was not set, which is different from being set to an empty string: the
    // destructor then removes the variable.
    std::optional<std::string> old_;
};

// Drops the line ends, so a comparison of these lists says nothing about a line break at the end
// of the file.
std::vector<std::string> linesOfFile(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST_F(OutputTest, AChangedTimeZoneShowsInTheStampsOfTheNextMinute)
{
    ZoneSetting zone;
    auto profile = profileWith("p");
    // 2024-05-07 07:08:09 UTC (a minute no other test logs in), then the same second and later minutes.
    const Poco::Timestamp utc = Poco::Timestamp::fromEpochTime(1714979289 + 86400);
    struct Step
    {
        const char* zone;
        Poco::Timestamp::TimeDiff after;
        const char* stamp;
    };
    // The offsets are in microseconds, so 60000000 is one minute. POSIX zone names count westward,
    // so "JST-9" is nine hours ahead of UTC: 07:09:09 becomes 16:09:09.
    const Step steps[] = {
        {"UTC0", 0, "07:08:09"},
        {"JST-9", 0, "07:08:09"},       // the same second keeps its text
        {"JST-9", 60000000, "16:09:09"}, // another minute: the zone is asked again
        {"UTC0", 120000000, "07:10:09"},
    };
    for (const Step& step : steps) {
        zone.set(step.zone);
        channel->texts.clear();
        Message m = message("F.cpp", "x");
        m.setTime(utc + step.after);
        profile->write(category, m);
        ASSERT_FALSE(channel->texts.empty());
        // Takes the last text because a banner may stand before the message.
        EXPECT_EQ(step.stamp, channel->texts.back().substr(0, 8)) << step.zone << " after " << step.after;
    }
}

TEST_F(OutputTest, TheLogFileRotatesAsPocosFileChannelDoes)
{
    // The same lines through Poco's own channel and through the profile's, with the same properties.
    const std::string folder = testing_support::testHome() + "/rotation";
    std::filesystem::create_directories(folder + "/poco");
    std::filesystem::create_directories(folder + "/own");
    Poco::AutoPtr<Poco::FileChannel> poco(new Poco::FileChannel);
    Poco::AutoPtr<LogFileChannel> own(new LogFileChannel);
    // The casts give the braced list a single element type, which the loop needs.
    for (Poco::Channel* c : {static_cast<Poco::Channel*>(poco.get()), static_cast<Poco::Channel*>(own.get())}) {
        c->setProperty("path", folder + (c == poco.get() ? "/poco" : "/own") + "/p.log");
        c->setProperty("rotation", "1 K");
        c->setProperty("archive", "number");
        c->setProperty("compress", "false");
    }
    // A line takes 98 or 99 bytes with its line break, so the eleventh passes the limit of 1024
    // and the twelfth starts a new file. Fifty lines thus make four full files of eleven and a
    // last one of six: p.log and the archives 0 to 3.
    for (int i = 0; i < 50; ++i) {
        const std::string line = "line " + std::to_string(i) + " " + std::string(90, 'x');
        poco->log(Poco::Message("p", line, Poco::Message::PRIO_INFORMATION));
        own->logText(line);
    }
    // Compared before close(), so the count must match what has already reached the file. The
    // count starts again with each new file, otherwise it would be near 5000 here.
    EXPECT_EQ(std::filesystem::file_size(folder + "/own/p.log"), own->trackedSize());
    poco->close();
    own->close();

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/poco"))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"p.log", "p.log.0", "p.log.1", "p.log.2", "p.log.3"}), names);
    std::size_t ownFiles = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder + "/own"))
        ++ownFiles;
    EXPECT_EQ(names.size(), ownFiles);
    // Equal names are not enough: the same lines must lie in the same archive, so both channels
    // have to rotate at the same line and number the archives alike.
    for (const std::string& name : names)
        EXPECT_EQ(linesOfFile(folder + "/poco/" + name), linesOfFile(folder + "/own/" + name)) << name;
}

TEST_F(OutputTest, TheLogFileKeepsItsModeAndAppendsToWhatIsThere)
{
    const std::string path = testing_support::testHome() + "/appended.log";
    std::ofstream(path) << "before\n";
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    Poco::AutoPtr<LogFileChannel> own(new LogFileChannel);
    own->setProperty("path", path);
    own->logText("after");
    // The size includes what the file held when it was opened: 7 bytes for "before" and 6 for
    // "after", with their line breaks. Counting from zero would make rotation come too late.
    EXPECT_EQ(13u, own->trackedSize());
    own->close();
    EXPECT_EQ("before\nafter\n", fileText(path));

    const std::string fresh = testing_support::testHome() + "/fresh.log";
    Poco::AutoPtr<LogFileChannel> made(new LogFileChannel);
    made->setProperty("path", fresh);
    made->log(Poco::Message("p", "one", Poco::Message::PRIO_INFORMATION));
    made->close();
    // A new file gets the usual mode less the process mask; with a mask of 022 that is 0644.
    EXPECT_EQ(0666 & ~mask, int(std::filesystem::status(fresh).permissions() & std::filesystem::perms::all));
    EXPECT_EQ("one\n", fileText(fresh));
}
