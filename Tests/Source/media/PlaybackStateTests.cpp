// Played state, last positions and sort options over the shared data: the played-state rule (85 %, 10 s), the
// write-behind position cache (batches after 10 s, the last 20 s count as finished, flushed on resign, on
// background and on termination, also when a child process is killed right after a change) and the folder
// sort options read by the folder item holder.

#include "Source/media/OVHistory.h"
#include "Source/media/OVHistoryItem.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVSharedDataManager.h"
#include "Source/media/OVSharedDataStore.h"
#include "Source/media/OVSortOptions.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Exercises the playback classes through their process-wide instances. Writes go in through the
// shared data manager, the playback-state manager or the position cache and finish asynchronously,
// so the tests pump the main run loop before they check. stored() reads past the position cache,
// which lets a test tell a cached position from a written one. One test starts a second program on
// the same home directory and reads back what it left there. The environment declared here is
// handed on to that program.
extern char** environ;

namespace {

class PlaybackStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OVSharedDataStore::resetInstanceForTesting();  // the store of this test's home
        OVSharedDataManager::resetInstanceForTesting();
        OVLastPositionManager::resetInstanceForTesting();
        OVItemPlaybackStateManager::resetInstanceForTesting();
        OVHistory::resetInstanceForTesting();
    }
    void TearDown() override
    {
        OVLastPositionManager::resetInstanceForTesting();
        OVItemPlaybackStateManager::resetInstanceForTesting();
        OVHistory::resetInstanceForTesting();
        // Writes still queued finish before the manager is dropped, so they can't run on into the
        // next test. There may be no store, hence the check.
        if (auto store = OVSharedDataManager::instance()->store()) store->waitForAsyncTransactions();
        OVSharedDataManager::resetInstanceForTesting();
    }

    // A downloaded item (its own connection and user ids, so no server is needed), with a duration when
    // given.
    static std::shared_ptr<Orvane_OVItem> item(const std::string& id, std::optional<double> duration = std::nullopt)
    {
        auto made = std::make_shared<Orvane_OVItem>();
        made->setItemId(id);
        made->setDownloadConnectionId(std::string("connection-1"));
        made->setDownloadUserId(std::string("user-1"));
        auto info = std::make_shared<OVMediaInfo>();
        auto properties = std::make_shared<OVDictionary>();
        // Without a duration the key is left out altogether instead of being set to 0, which is
        // the case the rows without a duration need.
        if (duration) (*properties)[kOVPropertyDuration] = OVValue(*duration);
        info->setProperties(properties);
        made->setMediaInfo(info);
        return made;
    }

    static bool waitFor(const std::function<bool()>& condition, double seconds = 10)
    {
        // The time is an upper bound: the wait ends as soon as the condition holds and gives false
        // when it doesn't hold in time. Blocking the thread instead would keep the done blocks
        // from running.
        return fnd::RunLoop::main().runUntil(condition, seconds);
    }

    // Runs an asynchronous write of the manager to its end.
    template <class Write>
    static void written(Write write)
    {
        // The callback sets this local, so the helper must wait for it before returning. Two calls
        // in a row therefore also write in that order.
        bool done = false;
        write([&done] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    static float stored(const std::shared_ptr<Orvane_OVItem>& item)
    {
        // Goes around OVLastPositionManager: a position that is still cached there reads as 0
        // here.
        return OVSharedDataManager::instance()->lastPositionForItem(item, nullptr);
    }
};

TEST_F(PlaybackStateTest, PlayedPastEightyFivePercentPartlyFromTenSeconds)
{
    auto manager = OVSharedDataManager::instance();
    struct Case {
        const char* what;
        bool marked;
        std::optional<double> duration;
        std::optional<float> position;
        // 0 is new, 1 partly played and 2 played.
        int32_t state;
    };
    // Both limits are pinned from each side. 86 of 100 gives 2 but exactly 85 gives 1, so the 85 %
    // must be exceeded; 9.5 s gives 0 but 10 s gives 1, so ten seconds is enough. Without the mark
    // even 86 of 100 stays 0.
    const Case cases[] = {
        {"past 85 %", true, 100, 86, 2},    {"at 85 %", true, 100, 85, 1},
        {"under 10 s", true, 100, 9.5f, 0}, {"no position, no duration", true, std::nullopt, std::nullopt, 0},
        {"not marked", false, 100, 86, 0},  {"no duration, 10 s in", true, std::nullopt, 10, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new id per row keeps the mark and position of one row out of the next.
        auto video = item("v-" + std::to_string(++n), c.duration);
        if (c.marked) written([&](auto done) { manager->addPlaybackEntryForItem(video, done); });
        if (c.position) written([&](auto done) { manager->setLastPosition(*c.position, video, done); });
        EXPECT_EQ(OVItemPlaybackStateManager::instance()->stateForItem(video), c.state) << c.what;
    }
    // An entry of the history counts as played by itself: there is no id, path content or position
    // to judge by.
    EXPECT_EQ(OVItemPlaybackStateManager::instance()->stateForHistoryItem(
                  OVHistoryItem(std::nullopt, std::make_shared<OVItemPath>(), fnd::Date{})),
              2);

    // Marking new and played again tells the screens each time.
    int notices = 0;
    fnd::NotificationCenter::defaultCenter().observe(OVItemPlaybackStateDidChangeNotification, nullptr,
                                                     [&](const fnd::Notification&) { ++notices; });
    // The same id as the first row, which ended in state 2. Reading 0 after marking it new shows
    // that the stored mark no longer counts.
    auto video = item("v-1", 100);
    OVItemPlaybackStateManager::instance()->markItemAsNew(video);
    ASSERT_TRUE(waitFor([&] { return notices == 1; }));
    EXPECT_EQ(OVItemPlaybackStateManager::instance()->stateForItem(video), 0);
    OVItemPlaybackStateManager::instance()->markItemAsPlayed(video);
    ASSERT_TRUE(waitFor([&] { return notices == 2; }));
    EXPECT_EQ(OVItemPlaybackStateManager::instance()->stateForItem(video), 2);
}

TEST_F(PlaybackStateTest, PositionsAreWrittenInBatchesTenSecondsApart)
{
    // The batch interval is measured on this clock, so the test moves time by hand instead of
    // waiting ten seconds.
    fnd::Clock::installManual();
    auto positions = OVLastPositionManager::instance();
    int notices = 0;
    fnd::NotificationCenter::defaultCenter().observe(OVItemPlaybackStateDidChangeNotification, nullptr,
                                                     [&](const fnd::Notification&) { ++notices; });
    auto first = item("v-first", 3600), second = item("v-second", 3600);
    positions->setLastPosition(30, first);
    fnd::Clock::manual()->advance(10);
    positions->setLastPosition(-3, second);  // within 10 s of the first: still cached
    EXPECT_EQ(positions->lastPositionForItem(second), 0);
    // That nothing is written can only be shown by waiting a little; 0.3 s bounds it.
    EXPECT_FALSE(waitFor([&] { return notices > 0; }, 0.3));
    EXPECT_EQ(stored(first), 0);

    // 10 + 1.5 makes 11.5 s since the first position. At exactly 10 s nothing was written, so the
    // interval has to be exceeded.
    fnd::Clock::manual()->advance(1.5);
    positions->setLastPosition(40, second);  // more than 10 s after the first: both go in one batch
    EXPECT_EQ(positions->lastPositionForItem(first), 30);  // while the batch is written
    // Two positions, one notice: the batch is announced once, not per item.
    ASSERT_TRUE(waitFor([&] { return notices == 1; }));
    EXPECT_EQ(stored(first), 30);
    EXPECT_EQ(stored(second), 40);
    EXPECT_EQ(positions->lastPositionForItem(second), 40);
}

TEST_F(PlaybackStateTest, TheLastTwentySecondsCountAsFinished)
{
    auto positions = OVLastPositionManager::instance();
    struct Case {
        float position;
        float expected;
    };
    // With a duration of 115 the limit is 115 - 20 = 95: 95 is kept, 100 reads as 0. The id is the
    // same throughout, so the 0 for -3 also shows that the 95 before it was replaced.
    for (const Case& c : {Case{100, 0}, Case{95, 95}, Case{-3, 0}}) {
        auto video = item("v-end", 115);
        positions->setLastPosition(c.position, video);
        EXPECT_EQ(positions->lastPositionForItem(video), c.expected) << c.position;
        EXPECT_EQ(positions->lastPosititonAvailableForItem(video), c.expected > 0) << c.position;
    }
}

TEST_F(PlaybackStateTest, LeavingTheForegroundWritesTheCachedPositions)
{
    for (const char* notice : {fnd::kApplicationWillResignActiveNotification,
                               fnd::kApplicationDidEnterBackgroundNotification,
                               fnd::kApplicationWillTerminateNotification}) {
        // An id per notice, so a position written for an earlier notice can't satisfy the check of
        // a later one.
        auto video = item(std::string("v-") + notice, 3600);
        OVLastPositionManager::instance()->setLastPosition(12.5f, video);
        fnd::NotificationCenter::defaultCenter().post(notice);
        EXPECT_TRUE(waitFor([&] { return stored(video) == 12.5f; })) << notice;
    }
}

TEST_F(PlaybackStateTest, AProcessTerminatedRightAfterAPositionChangeKeepsIt)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string home = testing_support::testHome();
    const char* argv[] = {OV_POSITION_CHILD, home.c_str(), "1234.5", nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, OV_POSITION_CHILD, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Unless the parent closes its own write end, a child that dies silently would leave fgets
    // waiting for ever instead of meeting the end of the file.
    close(out[1]);
    char line[16] = {};
    FILE* childOut = fdopen(out[0], "r");
    ASSERT_NE(fgets(line, sizeof line, childOut), nullptr);
    EXPECT_STREQ(line, "ready\n");
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    fclose(childOut);
    // The child has to end by exiting. Being killed by the signal itself would make this false.
    EXPECT_TRUE(WIFEXITED(status)) << status;

    // Drops what this process holds, so the position is read from the file the child wrote.
    OVSharedDataStore::resetInstanceForTesting();
    OVSharedDataManager::resetInstanceForTesting();
    // Built by hand because item() gives fixed connection and user ids, while these must match the
    // child's.
    auto video = std::make_shared<Orvane_OVItem>();
    video->setItemId(std::string("v-child"));
    video->setDownloadConnectionId(std::string("connection-child"));
    video->setDownloadUserId(std::string("user-child"));
    EXPECT_EQ(stored(video), 1234.5f);
}

TEST_F(PlaybackStateTest, SortOptionsDefaultAndTheHolderFollowsThem)
{
    auto defaults = OVSortOptions::sortOptionsForItemId("local");
    EXPECT_EQ(defaults->sortProperty(), 0);
    EXPECT_EQ(defaults->sortOrder(), 0);
    EXPECT_TRUE(defaults->foldersFirst());

    // The capital D tells name sorting with case from sorting without it: with case, D would come
    // before a.
    auto make = [](const char* name, bool folder, double modified) {
        auto made = std::make_shared<Orvane_OVItem>();
        made->setItemId(std::string(name));
        made->setItemClass(std::string(folder ? kOVItemClassFolder : kOVItemClassVideoFile));
        auto properties = std::make_shared<OVDictionary>();
        (*properties)[kOVPropertyName] = OVValue(name);
        (*properties)[kOVPropertyLastModified] = OVValue(fnd::Date{modified});
        made->setProperties(properties);
        return made;
    };
    auto holder = std::make_shared<OVItemHolder>();
    holder->setItemPath(OVItemHolder::localFilesPath());
    holder->setResponseItems({make("b", false, 3), make("D", true, 1), make("a", false, 4), make("c", true, 2)});
    struct Case {
        int32_t property, order;
        bool foldersFirst;
        std::vector<std::string> shown;
    };
    // Modified times are D 1, c 2, b 3, a 4. By time ascending with folders first that gives D, c,
    // b, a; descending without folders first, a, b, c, D. Reversing the order turns round each
    // group but leaves the folders ahead.
    const Case cases[] = {
        {0, 0, true, {"c", "D", "a", "b"}},  {0, 1, true, {"D", "c", "b", "a"}},
        {0, 0, false, {"a", "b", "c", "D"}}, {1, 0, true, {"D", "c", "b", "a"}},
        {1, 1, false, {"a", "b", "c", "D"}},
        // A property this program does not know (another device's) sorts as the default, by name.
        {7, 0, true, {"c", "D", "a", "b"}},
    };
    for (const Case& c : cases) {
        auto options = OVSortOptions::sortOptionsForItemId("local");
        options->setSortProperty(c.property);
        options->setSortOrder(c.order);
        options->setFoldersFirst(c.foldersFirst);
        options->save();
        // Saving alone isn't relied on to re-sort: the holder is told, then its items are read
        // again.
        holder->sortOrderDidChange();
        std::vector<std::string> shown;
        for (auto& i : *holder->items()) shown.push_back(i->displayName());
        EXPECT_EQ(shown, c.shown) << c.property << "/" << c.order << "/" << c.foldersFirst;
    }
}

}  // namespace
