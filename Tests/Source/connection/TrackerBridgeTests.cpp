// The tracker configuration cache in the user defaults, the operation runner and the
// activation check, against a local tracker.

#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVRunTrackerOperation.h"
#include "Source/connection/OVTrackerConfigurationCache.h"
#include "Source/connection/OVTrackerServiceActivationChecker.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"
#include "Tests/Support/TestHome.h"

#include <Poco/DateTimeFormatter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orvane::Brevant::Networking::TrackerService;
using tracker_test::LogCapture;

namespace {

// The conversion to standard strings lets EXPECT_EQ compare a list with a vector literal and print
// both when they differ.
std::vector<std::string> toVector(const List<String>& list)
{
    std::vector<std::string> out;
    for (const String& s : list)
        out.push_back(s.str());
    return out;
}

// Makes the application's bundle version the given text.
void setBundleVersion(const std::string& version)
{
    // The stream is a temporary, so Info.plist is flushed and closed at the end of its statement.
    // Only then is the environment variable set and are Bundle and OVAppInfo reset. In this order,
    // whatever reads the version next meets the finished file and not a value kept from an earlier
    // test.
    const std::string bundle = testing_support::testHome() + "/Bundle";
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleVersion</key><string>" << version << "</string></dict></plist>\n";
    setenv("VESPARO_BUNDLE", bundle.c_str(), 1);
    fnd::Bundle::resetForTesting();
    OVAppInfo::resetForTesting();
}

// Each test gets its own tracker, with the client pointed at it, a reset cache and bundle version
// 2.4. The cache, the bundle and the application info are process-wide, so they are reset on both
// sides of a test.
class TrackerCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tracker_test::pointClientAt(tracker);
        OVTrackerConfigurationCache::resetForTesting();
        setBundleVersion("2.4");
        LogCapture::instance().clear();
    }
    void TearDown() override
    {
        OVTrackerConfigurationCache::resetForTesting();
        unsetenv("VESPARO_BUNDLE");
        fnd::Bundle::resetForTesting();
        OVAppInfo::resetForTesting();
    }

    OVTrackerConfigurationCache& cache() { return OVTrackerConfigurationCache::instance(); }
    // Reads the user defaults directly and not through the cache, so a test sees what was really
    // persisted. The value is null when nothing was stored.
    fnd::Value stored() const { return fnd::UserDefaults::standard().object("tracker"); }
    // A later launch: the process's objects are new, the user defaults stay.
    void relaunch()
    {
        // Clearing the tracker's log as well means that heads() and gets() count only what the new
        // launch asks for.
        OVTrackerConfigurationCache::resetForTesting();
        tracker.clearLog();
    }
    // A HEAD is a check whether the file has changed; a GET is a download of it. Counting them
    // apart shows which of the two a call led to.
    std::size_t heads() const { return tracker.count("configuration", "HEAD"); }
    std::size_t gets() const { return tracker.count("configuration", "GET"); }

    peers::Tracker tracker;
};

TEST_F(TrackerCacheTest, FirstUseDownloadsAndStoresTheWholeFile)
{
    EXPECT_TRUE(OVTrackerServiceActivationChecker::isAllowed());
    const fnd::Value saved = stored();
    ASSERT_TRUE(saved.isDictionary());
    // Exactly four keys are expected, so storing another one means changing this test too.
    EXPECT_EQ(4u, saved.size());
    EXPECT_EQ(tracker.configurationText(), saved["serverList"].asString());
    // The comparison is textual. %e writes the day without padding, as in "1 Jan 2020 00:00:00",
    // so a day written as "01" would not match.
    EXPECT_EQ(Poco::DateTimeFormatter::format(tracker.lastModified(), "%e %b %Y %H:%M:%S"),
              saved["serverListTimestamp"].asString());
    EXPECT_FALSE(saved["serverListPollingTimestamp"].asString().empty());
    // The configuration file carries the interval as text, while the defaults must hold it as a
    // number.
    EXPECT_TRUE(saved["serverListPollingInterval"].isInteger());
    EXPECT_EQ(24, saved["serverListPollingInterval"].asInt());
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1"}), toVector(cache().serverAddresses()));
}

TEST_F(TrackerCacheTest, ALaterLaunchChecksOnceWithinTheInterval)
{
    ASSERT_TRUE(OVTrackerServiceActivationChecker::isAllowed());
    relaunch();
    EXPECT_TRUE(OVTrackerServiceActivationChecker::isAllowed()); // the forced check: HEAD only
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1"}), toVector(cache().serverAddresses()));
    // One HEAD covers both calls since the relaunch: the address lookup after the forced check
    // adds no request.
    EXPECT_EQ(1u, heads());
    EXPECT_EQ(0u, gets());
}

// Refreshes run one after another: callers that come while a due poll is under way wait for it
// and answer from what it saved, so the configuration host is asked once, not once per caller.
TEST_F(TrackerCacheTest, CallersDuringADuePollWaitForItInsteadOfPollingAgain)
{
    // The download, then the one check a new retriever makes within the interval.
    ASSERT_TRUE(OVTrackerServiceActivationChecker::isAllowed());
    ASSERT_TRUE(OVTrackerServiceActivationChecker::isAllowed());
    // The interval has passed since the last poll: the next one is due.
    fnd::Value saved = stored();
    saved["serverListPollingTimestamp"] = fnd::Value(std::string("1 Jan 2020 00:00:00"));
    fnd::UserDefaults::standard().set("tracker", saved);
    // The cache object is already alive, so it has to read the edited defaults back in. Using
    // relaunch() here would bring back the forced check of a new launch, and the test would no
    // longer be about a poll that is due.
    cache().load();
    tracker.clearLog();
    tracker.setConfigurationMode(peers::ConfigurationMode::Hold);

    std::atomic<int> allowed{0};
    std::mutex tidsMutex;
    std::vector<pid_t> waiting;
    // A later caller records its kernel thread id just before it asks, so the main thread can look
    // up that thread's state under /proc.
    auto ask = [&](bool later) {
        if (later) {
            std::lock_guard<std::mutex> lock(tidsMutex);
            waiting.push_back(gettid());
        }
        allowed += OVTrackerServiceActivationChecker::isAllowed() ? 1 : 0;
    };
    std::thread first(ask, false);
    // The first caller must be held inside the poll before the others start. Otherwise one of them
    // could be the caller that polls.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return tracker.waitingAtGate("configuration") == 1; }));
    std::thread second(ask, true);
    std::thread third(ask, true);
    // Both later callers have come as far as they can while the poll is held.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] {
        std::lock_guard<std::mutex> lock(tidsMutex);
        // The size is tested first because all_of is true for an empty list, which would end the
        // wait before either thread had registered.
        return waiting.size() == 2 && std::all_of(waiting.begin(), waiting.end(), [](pid_t tid) {
                   std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
                   std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
                   // The stat text has the form "71 (run) S 1", and the name in parentheses may
                   // itself contain a parenthesis, so the search is for the last one. Here it is
                   // at index 7, and index 9 holds the state, where S means sleeping. The size
                   // check covers a file that could not be read.
                   const auto end = text.rfind(')');
                   return end != std::string::npos && text.size() > end + 2 && text[end + 2] == 'S';
               });
    }));
    tracker.releaseGate("configuration");
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(3, allowed.load());
    // Three callers were answered at the cost of one HEAD. No GET follows, because the file has
    // not changed since the download.
    EXPECT_EQ(1u, heads());
    EXPECT_EQ(0u, gets());
    EXPECT_NE("1 Jan 2020 00:00:00", stored()["serverListPollingTimestamp"].asString());
}

TEST_F(TrackerCacheTest, StoredStateWithoutIntervalTakesTheTextsInterval)
{
    peers::TrackerConfigurationFile file;
    // The value differs from the 24 of the tracker's usual file, so a 6 at the end can only have
    // come from the stored text.
    file.pollingInterval = "6";
    tracker.setConfiguration(file);
    ASSERT_TRUE(OVTrackerServiceActivationChecker::isAllowed());
    fnd::Value saved = stored();
    saved.remove("serverListPollingInterval");
    fnd::UserDefaults::standard().set("tracker", saved);
    relaunch();
    cache().refresh();
    EXPECT_EQ(6, stored()["serverListPollingInterval"].asInt());
}

TEST_F(TrackerCacheTest, AfterAFileThatFailsToParseTheSavedOneAnswers)
{
    ASSERT_EQ((std::vector<std::string>{"127.0.0.1"}), toVector(cache().serverAddresses()));
    const std::string savedText = stored()["serverList"].asString();

    // A later launch finds a newer file that does not parse: the forced check fetches it.
    tracker.setConfigurationMode(peers::ConfigurationMode::MalformedXml);
    // The time counts in microseconds, so this is ten seconds later. The stored timestamp has
    // whole seconds, and the step is large enough to show in it.
    tracker.setLastModified(tracker.lastModified() + 10 * 1000000);
    relaunch();
    cache().refresh();
    // The one GET proves that the bad file was really fetched and then rejected, not just
    // overlooked.
    EXPECT_EQ(1u, gets());
    EXPECT_EQ(savedText, stored()["serverList"].asString());

    // The next call answers from what was saved, without asking again.
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1"}), toVector(cache().serverAddresses()));
    EXPECT_TRUE(OVTrackerServiceActivationChecker::isAllowed());
    EXPECT_EQ(1u, gets());
}

TEST_F(TrackerCacheTest, AStoredStateThatNoLongerParsesIsDiscarded)
{
    // The text breaks off after a key, with the dict and plist elements still open, while the
    // other three entries are well formed. Only the parse can therefore be the reason for
    // discarding the state.
    fnd::Value::Dictionary broken;
    broken["serverList"] = "<plist version=\"1.0\"><dict><key>serverAddresses</key>";
    broken["serverListTimestamp"] = "1 Jan 2020 00:00:00";
    broken["serverListPollingTimestamp"] = "1 Jan 2020 00:00:00";
    broken["serverListPollingInterval"] = 24;
    fnd::UserDefaults::standard().set("tracker", fnd::Value(broken));

    EXPECT_TRUE(OVTrackerServiceActivationChecker::isAllowed());
    EXPECT_EQ(1u, LogCapture::instance().count("Stored tracker configuration discarded"));
    EXPECT_EQ(tracker.configurationText(), stored()["serverList"].asString());
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1"}), toVector(cache().serverAddresses()));
}

TEST_F(TrackerCacheTest, NoConfigurationEverObtained)
{
    // The tracker goes away before the cache is first used, so there is neither a saved file nor a
    // way to get one. The check then allows, the address list is empty and nothing is written.
    tracker.stop();
    EXPECT_TRUE(OVTrackerServiceActivationChecker::isAllowed()); // nothing refuses
    EXPECT_TRUE(cache().serverAddresses().empty());
    EXPECT_TRUE(stored().isNull());
}

TEST_F(TrackerCacheTest, VersionListsJudgeTheBundleVersion)
{
    struct Case {
        std::vector<std::string> white;
        std::vector<std::string> black;
        bool allowed;
    };
    // The rows are judged against version 2.4. "2.0-" includes it and "2.5" does not match it, so
    // the first row allows. "2.5-" starts above it, so the second refuses. A black list naming 2.4
    // refuses, and "-2.3" ends below it, so the last row allows.
    const Case cases[] = {
        {{"2.0-"}, {"2.5"}, true}, {{"2.5-"}, {}, false}, {{}, {"2.4"}, false}, {{}, {"-2.3"}, true},
    };
    for (const Case& c : cases) {
        peers::TrackerConfigurationFile file;
        // An interval of 0 makes a poll due on each call, and the later modification time set
        // below makes the file count as newer. With 24, a later row would be judged by an earlier
        // row's lists.
        file.pollingInterval = "0";
        file.whiteList = c.white;
        file.blackList = c.black;
        tracker.setConfiguration(file);
        tracker.setLastModified(tracker.lastModified() + 10 * 1000000);
        EXPECT_EQ(c.allowed, OVTrackerServiceActivationChecker::isAllowed());
    }
}

TEST_F(TrackerCacheTest, AConfigurationThatIsNotUtf8IsNotStored)
{
    peers::TrackerConfigurationFile file;
    // The byte E9 is a valid letter in ISO-8859-1, but followed by "<" it is not valid UTF-8. The
    // XML itself parses, so the addresses can be used in this launch although the text is not
    // stored.
    file.rawText = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>serverAddresses</key><array><string>127.0.0.1</string></array>"
                   "<key>note</key><string>caf\xe9</string></dict></plist>\n";
    tracker.setConfiguration(file);
    EXPECT_EQ((std::vector<std::string>{"127.0.0.1"}), toVector(cache().serverAddresses()));
    EXPECT_TRUE(stored().isNull());
    EXPECT_EQ(1u, LogCapture::instance().count("not UTF-8"));
}

TEST(TrackerOperation, RunsOnAWorkerAndReleasesTheBlockOnTheMainThread)
{
    struct Probe {
        std::atomic<int>* releasedOnMain;
        // Stores 1 for a release on the main thread and 2 for any other, which leaves 0 to mean
        // that the block has not been released yet.
        ~Probe() { releasedOnMain->store(fnd::RunLoop::isMainThread() ? 1 : 2); }
    };
    std::atomic<int> released{0};
    std::atomic<bool> ranOnMain{true};
    std::atomic<double> priority{0};
    std::atomic<bool> ran{false};
    {
        // The inner scope drops the test's own reference to the probe. Without it the test would
        // hold the last one, and the destructor would say nothing about where the runner releases
        // the block.
        auto probe = std::make_shared<Probe>(&released);
        OVRunTrackerOperation([probe, &ranOnMain, &priority, &ran] {
            ranOnMain = fnd::RunLoop::isMainThread();
            priority = fnd::currentThreadPriority();
            ran = true;
        });
    }
    // The main loop has to run here, since the release is expected on this very thread.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return released.load() != 0; }, 10));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ranOnMain);
    EXPECT_DOUBLE_EQ(0.3, priority);
    EXPECT_EQ(1, released.load());
}

}  // namespace
