/*
 * Runs the configuration retriever against a local tracker and checks when it asks for the file,
 * what it reads from the property list and which client versions it admits. The fixture aims the
 * process-wide client settings at its own tracker and empties the shared log before each test, so
 * request and log counts start from zero. Polling tests go through downloadConfiguration, while
 * the parsing, range and gate tests feed texts straight to the retriever. Poll state belongs to
 * one retriever, so a test makes a new one where earlier polls would change the outcome.
 */
#include "Networking/TrackerService/TrackerConfigurationRetriever.h"
#include "Networking/Configuration/NetworkSettingsInitializer.h"
#include "PropertyList/PropertyListParser.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Timespan.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Brevant::Networking::TrackerService;
using tracker_test::LogCapture;

namespace {

// Lets a test choose the version that the white and black lists are matched against. The gate asks
// for it on each call, so changing the field takes effect without a new download.
class VersionedRetriever : public TrackerConfigurationRetriever
{
public:
    double clientVersion() override { return version; }
    double version = 0;
};

std::vector<std::string> toVector(const List<String>& list)
{
    std::vector<std::string> out;
    for (const String& s : list)
        out.push_back(s.str());
    return out;
}

// The body is inserted unescaped, so callers pass complete key and value elements.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

class RetrieverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The client settings are static and would otherwise still name the tracker of an earlier
        // test.
        tracker_test::pointClientAt(tracker);
        // The capture lives as long as the process, so lines of earlier tests would be counted
        // here too.
        LogCapture::instance().clear();
    }

    // A HEAD is a check of the file's date and a GET a download of its text. Together the counts
    // tell whether a poll was held back, only checked, or went through.
    std::size_t heads() const { return tracker.count("configuration", "HEAD"); }
    std::size_t gets() const { return tracker.count("configuration", "GET"); }

    peers::Tracker tracker;
    VersionedRetriever retriever;
};

TEST_F(RetrieverTest, FirstPollDownloadsAndTakesServersIntervalAndVersionLists)
{
    peers::TrackerConfigurationFile file;
    file.pollingInterval = "12";
    file.serverAddresses = std::vector<std::string>{"tracker-a.test", "tracker-b.test", "tracker-a.test"};
    // The white list admits 2.0 and everything above it, and the black list then takes 2.5 out
    // again.
    file.whiteList = {"2.0-"};
    file.blackList = {"2.5"};
    tracker.setConfiguration(file);

    const Poco::Timestamp before;
    EXPECT_TRUE(retriever.downloadConfiguration());
    EXPECT_EQ(1u, heads());
    EXPECT_EQ(1u, gets());
    // File order, each host once.
    EXPECT_EQ((std::vector<std::string>{"tracker-a.test", "tracker-b.test"}), toVector(retriever.serverAddresses()));
    EXPECT_EQ(12, retriever.pollingInterval());
    EXPECT_EQ(tracker.lastModified(), retriever.lastModified());
    // Poco timestamps count microseconds, so this leaves one second of slack, enough for a poll
    // time cut to whole seconds.
    EXPECT_GE(retriever.lastPoll(), before - 1000000);

    const std::pair<double, bool> versions[] = {{2.5, false}, {2.4, true}, {1.9, false}, {2.0, true}};
    for (const auto& [version, allowed] : versions) {
        retriever.version = version;
        EXPECT_EQ(allowed, retriever.isTrackerServiceAllowed()) << version;
    }
    // The text itself is not logged at INFO (only its size); a debug line may carry it.
    for (const auto& line : LogCapture::instance().lines())
        if (line.text.find("tracker-a.test") != std::string::npos) {
            // Larger numbers are less severe, so a debug line passes and an Info line or anything
            // graver fails.
            EXPECT_GT(line.priority, int(Orvane::Brevant::Logging::Message::Info)) << line.text;
        }
    EXPECT_EQ(1u, LogCapture::instance().count("Downloaded configuration ("));
}

// A configuration host sending more than the cap (a 100 MB body) fails the poll instead of filling memory.
TEST_F(RetrieverTest, OversizedConfigurationIsNotDownloaded)
{
    peers::TrackerConfigurationFile file;
    // The property list is valid and the padding alone is as long as the cap, so the body is too
    // long by exactly the length of the list. Had it been parsed, big.test would show up below.
    file.rawText = plist("<key>serverAddresses</key><array><string>big.test</string></array>") +
                   std::string(TrackerConfigurationRetriever::maxConfigurationBytes, ' ');
    tracker.setConfiguration(file);
    EXPECT_FALSE(retriever.downloadConfiguration());
    EXPECT_TRUE(retriever.serverAddresses().empty());
}

// The settings are initialized once per process, so this can only be seen before anything else has
// contacted a tracker. The flag is read between making the retriever and its first download, to
// show that construction alone leaves it unset.
TEST(RetrieverStartTest, TheAuthoritiesAreLoadedOnTheFirstContactNotWithTheRetriever)
{
    auto& settings = Orvane::Brevant::Network::NetworkSettingsInitializer::instance();
    if (settings.isInitialized())
        GTEST_SKIP() << "an earlier test of this process contacted the tracker";
    peers::Tracker tracker;
    tracker_test::pointClientAt(tracker);
    VersionedRetriever retriever;
    EXPECT_FALSE(settings.isInitialized());
    EXPECT_TRUE(retriever.downloadConfiguration());
    EXPECT_TRUE(settings.isInitialized());
}

TEST_F(RetrieverTest, PollingGateLetsOneForcedCheckThroughThenHoldsUntilTheIntervalPasses)
{
    ASSERT_TRUE(retriever.downloadConfiguration()); // due: the last poll is the epoch
    // Inside the interval the first call still checks (and only checks: the file is unchanged).
    EXPECT_TRUE(retriever.downloadConfiguration());
    // The second poll added a HEAD but no GET, because the file's date had not moved.
    EXPECT_EQ(2u, heads());
    EXPECT_EQ(1u, gets());
    // From now on nothing is asked until the interval has passed.
    EXPECT_FALSE(retriever.downloadConfiguration());
    // A second refusal shows that the forced check is used up, not granted on every other call.
    EXPECT_FALSE(retriever.downloadConfiguration());
    EXPECT_EQ(2u, heads());
    EXPECT_EQ(2u, LogCapture::instance().count("polling interval has not been reached"));
}

// With an interval of 0 no call falls inside it, so all three send a HEAD. Only the first
// downloads, since the file stays the same.
TEST_F(RetrieverTest, ZeroIntervalPollsEveryTime)
{
    peers::TrackerConfigurationFile file;
    file.pollingInterval = "0";
    tracker.setConfiguration(file);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(retriever.downloadConfiguration());
    EXPECT_EQ(3u, heads());
    EXPECT_EQ(1u, gets());
}

TEST_F(RetrieverTest, RemoteDateMustBeMoreThanOneSecondNewer)
{
    struct Case
    {
        int secondsNewer;
        bool downloads;
    };
    // One second newer is exactly the limit and still counts as unchanged; two seconds is the
    // first whole step that downloads.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        peers::Tracker local;
        tracker_test::pointClientAt(local);
        // Each case needs its own retriever, because the single forced check inside the interval
        // is spent by the second poll.
        VersionedRetriever fresh;
        ASSERT_TRUE(fresh.downloadConfiguration());
        const Poco::Timestamp first = fresh.lastModified();
        local.setLastModified(first + Poco::Timespan(c.secondsNewer, 0).totalMicroseconds());
        EXPECT_TRUE(fresh.downloadConfiguration()); // the forced check
        EXPECT_EQ(c.downloads ? 2u : 1u, local.count("configuration", "GET")) << c.secondsNewer;
        // Without a download the retriever keeps the date of the copy it holds, not the newer one
        // it saw, so later checks still compare against that copy.
        EXPECT_EQ(c.downloads ? local.lastModified() : first, fresh.lastModified()) << c.secondsNewer;
    }
}

TEST_F(RetrieverTest, FailedPollsReturnFalseAndKeepTheLastPoll)
{
    struct Case
    {
        peers::ConfigurationMode mode;
        const char* logged;
    };
    const Case cases[] = {
        {peers::ConfigurationMode::NoLastModified, "Error while downloading server list"},
        {peers::ConfigurationMode::MalformedXml, "Error while downloading server list"},
    };
    for (const Case& c : cases) {
        LogCapture::instance().clear();
        tracker.setConfigurationMode(c.mode);
        VersionedRetriever fresh;
        EXPECT_FALSE(fresh.downloadConfiguration());
        // A failed poll leaves the last poll at the epoch, so the next call is due at once and is
        // not held back by the interval.
        EXPECT_EQ(Poco::Timestamp(0), fresh.lastPoll());
        EXPECT_TRUE(fresh.serverAddresses().empty());
        EXPECT_GE(LogCapture::instance().count(c.logged), 1u);
    }

    // No configuration host at all.
    tracker.stop();
    LogCapture::instance().clear();
    VersionedRetriever offline;
    EXPECT_FALSE(offline.downloadConfiguration());
    // With the host gone it is already the date check that fails, hence a different log line from
    // the cases above.
    EXPECT_EQ(1u, LogCapture::instance().count("isRemoteServerListModified() failed"));
    EXPECT_TRUE(offline.isTrackerServiceAllowed()); // an empty retriever admits every version
}

// An answer with status 500 is parsed like any other, and the server address in its body makes the
// poll a success.
TEST_F(RetrieverTest, StatusOfTheAnswerIsNotChecked)
{
    tracker.setConfigurationMode(peers::ConfigurationMode::Status500);
    EXPECT_TRUE(retriever.downloadConfiguration());
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1"}), toVector(retriever.serverAddresses()));
}

TEST_F(RetrieverTest, FileWithoutServersIsNoSuccessButItsVersionListsApply)
{
    peers::TrackerConfigurationFile file;
    file.serverAddresses = std::vector<std::string>{};
    file.whiteList = {"3.0"};
    tracker.setConfiguration(file);
    retriever.version = 2.0;

    EXPECT_FALSE(retriever.downloadConfiguration());
    EXPECT_EQ(Poco::Timestamp(0), retriever.lastPoll());
    EXPECT_EQ(1u, LogCapture::instance().count("Unable to locate server addresses in the plist."));
    // Version 2.0 is refused by a white list holding only 3.0, so the lists were taken over even
    // though the poll returned false.
    EXPECT_FALSE(retriever.isTrackerServiceAllowed());
    // With no server known the next call downloads again, though the file did not change.
    EXPECT_FALSE(retriever.downloadConfiguration());
    EXPECT_EQ(2u, gets());
}

TEST_F(RetrieverTest, ParsingReadsEveryValueAsTextOfItsElement)
{
    struct Case
    {
        std::string body;
        std::int32_t interval;
        std::vector<std::string> servers;
        bool result;
    };
    // The comma in "1,000" is skipped, text that is no number gives 0, a missing interval gives
    // 24, and 4294967301, which is 2^32 + 5, keeps its low 32 bits and gives 5. The result is true
    // when at least one server was found. One retriever runs through all the cases, so they also
    // show that each parse replaces the old state: 24 follows 0, and the last case leaves no
    // server behind.
    const Case cases[] = {
        {"<key>pollingInterval</key><integer>1,000</integer><key>serverAddresses</key><array><string>a</string>"
         "<integer>7</integer></array>",
         1000, {"a", "7"}, true},
        {"<key>pollingInterval</key><string>x</string><key>serverAddresses</key><array><string>a</string></array>",
         0, {"a"}, true},
        {"<key>serverAddresses</key><array><string>a</string></array><key>other</key><dict/>", 24, {"a"}, true},
        {"<key>pollingInterval</key><integer>4294967301</integer>", 5, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, retriever.parseConfiguration(String(plist(c.body)))) << c.body;
        EXPECT_EQ(c.interval, retriever.pollingInterval()) << c.body;
        EXPECT_EQ(c.servers, toVector(retriever.serverAddresses())) << c.body;
    }
    // Broken XML throws here instead of returning false, so direct callers must handle it;
    // downloadConfiguration reports the same failure as false.
    EXPECT_THROW(retriever.parseConfiguration(String("<plist version=\"1.0\"><dict>")),
                 Orvane::Brevant::Apple::PropertyListParseException);
}

TEST(VersionRange, EntriesAndTolerance)
{
    VersionedRetriever retriever;
    struct Case
    {
        const char* entry;
        double version;
        bool inside;
    };
    // A single number matches with a small tolerance: 5e-8 away is inside, 2e-7 away is outside.
    // "2.0-" has no upper limit, but "-2.5" starts at 0, so -1e-6 is out while -1e-7 is within the
    // tolerance. A bare "-" and text that is no number both match version 0 only.
    const Case cases[] = {
        {"3", 2.99999995, true},   {"3", 3.00000005, true},  {"3", 3.0000002, false}, {"3", 2.9999998, false},
        {"2.0-", 2.0, true},       {"2.0-", 1e30, true},     {"2.0-", 1.99, false},   {"-2.5", 2.5, true},
        {"-2.5", 0.0, true},       {"-2.5", -1e-7, true},    {"-2.5", -1e-6, false},  {"-2.5", 2.6, false},
        {"1.5-2.5", 1.5, true},    {"1.5-2.5", 2.5, true},   {"1.5-2.5", 2.51, false}, {"-", 0.0, true},
        {"-", 5e-8, true},         {"-", 1e-6, false},       {"x", 0.0, true},        {"x", 1.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, retriever.isVersionInRange(c.version, String(c.entry))) << c.entry << " " << c.version;
}

TEST(VersionGate, WhiteAndBlackLists)
{
    struct Case
    {
        std::string white;
        std::string black;
        double version;
        bool allowed;
    };
    // An empty entry becomes an empty array, because an array holding an empty string would still
    // be a list with one entry.
    const auto list = [](const std::string& entry) {
        return entry.empty() ? std::string("<array/>") : "<array><string>" + entry + "</string></array>";
    };
    // The black list wins over the white list, and an empty white list admits whatever the black
    // list does not name.
    const Case cases[] = {
        {"2.0-", "2.5", 2.5, false}, {"2.0-", "2.5", 2.4, true}, {"2.0-", "2.5", 1.9, false},
        {"", "2.5", 1.9, true},      {"", "2.5", 2.5, false},    {"", "", 0.0, true},
    };
    for (const Case& c : cases) {
        VersionedRetriever retriever;
        retriever.version = c.version;
        // Parsing returns true only when a server is present, so each text carries a dummy one.
        ASSERT_TRUE(retriever.parseConfiguration(String(
            plist("<key>serverAddresses</key><array><string>t</string></array><key>client</key><dict>"
                  "<key>whiteList</key>" + list(c.white) + "<key>blackList</key>" + list(c.black) + "</dict>"))));
        EXPECT_EQ(c.allowed, retriever.isTrackerServiceAllowed()) << c.white << " / " << c.black << " " << c.version;
    }
}

TEST_F(RetrieverTest, CachedStateRoundTripsAsTexts)
{
    ASSERT_TRUE(retriever.downloadConfiguration());
    String text, lastModified, lastPoll;
    std::int32_t interval = 0;
    ASSERT_TRUE(retriever.getCachedConfiguration(text, lastModified, lastPoll, interval));
    EXPECT_EQ(tracker.configurationText(), text.str());
    // The cached date has whole seconds and no time zone, and must read back as the same moment
    // for the restored retriever below.
    EXPECT_EQ(Poco::DateTimeFormatter::format(tracker.lastModified(), "%e %b %Y %H:%M:%S"), lastModified.str());
    EXPECT_EQ(24, interval);

    VersionedRetriever restored;
    EXPECT_TRUE(restored.setCachedConfiguration(text, lastModified, lastPoll, interval));
    EXPECT_EQ(tracker.lastModified(), restored.lastModified());
    EXPECT_EQ(toVector(retriever.serverAddresses()), toVector(restored.serverAddresses()));
    // Restored inside the interval: one forced check, then quiet.
    EXPECT_TRUE(restored.downloadConfiguration());
    EXPECT_FALSE(restored.downloadConfiguration());
    // One HEAD came from each retriever, and the only GET from the first, so the restored one
    // works from the cached text.
    EXPECT_EQ(2u, heads());
    EXPECT_EQ(1u, gets());
}

TEST(CachedState, UnreadableDatesResetLastModifiedAndTheTextDecidesTheInterval)
{
    VersionedRetriever retriever;
    const String text(plist("<key>serverAddresses</key><array><string>t</string></array>"));
    // Unreadable dates do not make the restore fail. The interval of 5 passed in is overruled by
    // the text, which names none and so gives 24.
    EXPECT_TRUE(retriever.setCachedConfiguration(text, String("not a date"), String("also not"), 5));
    // At the epoch, a remote file with a present-day date counts as newer and is downloaded at the
    // next check.
    EXPECT_EQ(Poco::Timestamp(0), retriever.lastModified());
    EXPECT_EQ(24, retriever.pollingInterval()); // no "pollingInterval" in the text
    EXPECT_THROW(retriever.setCachedConfiguration(String("<plist"), String(), String(), 0),
                 Orvane::Brevant::Apple::PropertyListParseException);
}

} // namespace
