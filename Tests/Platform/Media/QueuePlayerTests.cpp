// The queue player on the generated media under the manual clock: the queue and its current
// item, the action at an item's end, one completion per seek, rates and the rate-read hook.
// Clip A is 10 s long with a key frame every second (see make-test-media).

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/QueuePlayer.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

using namespace av;
using media_test::mediaFile;

namespace {

using ItemPtr = std::shared_ptr<PlayerItem>;

class QueuePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { clock = &fnd::Clock::installManual(); }
    void TearDown() override { fnd::Clock::installSystem(); }

    ItemPtr readyItem(const char* file = "Movies/Clip A.mp4") { return media_test::readyItem(mediaFile(file)); }

    // Records every announced change of the current item, with the thread it came on.
    void recordCurrentItem(QueuePlayer& player)
    {
        player.addObserver(kQueuePlayerCurrentItemKey, [this](fnd::Object*, const fnd::Change& c) {
            changes.push_back({std::any_cast<ItemPtr>(c.oldValue), std::any_cast<ItemPtr>(c.newValue)});
            offMain += !fnd::RunLoop::isMainThread();
        });
    }

    // Seeks the current item to `t` and waits for it.
    void seekAndWait(QueuePlayer& player, double t)
    {
        bool done = false;
        player.seekToTime(Time::seekTarget(t), Time::zero(), Time::zero(), [&](bool f) { done = f; });
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done; }, 10));
    }

    fnd::ManualClock* clock = nullptr;
    std::vector<std::pair<ItemPtr, ItemPtr>> changes;
    int offMain = 0;
};

TEST_F(QueuePlayerTest, QueueOperationsMoveTheCurrentItemAndItsRate)
{
    auto a = readyItem(), b = readyItem(), c = readyItem(), d = readyItem(), x = readyItem();
    auto player = QueuePlayer::make({a});
    recordCurrentItem(*player);
    EXPECT_EQ(player->currentItem(), a);
    player->play();
    EXPECT_EQ(a->rate(), 1.0);

    player->insertItem(b);        // append
    player->insertItem(c, a);     // right after the current item
    player->insertItem(d, c);
    EXPECT_EQ(player->items(), (std::vector<ItemPtr>{a, c, d, b}));
    EXPECT_FALSE(player->canInsertItem(c, nullptr)) << "already queued";
    EXPECT_FALSE(player->canInsertItem(x, readyItem())) << "after an item not in the queue";
    EXPECT_FALSE(player->canInsertItem(nullptr, nullptr));
    player->insertItem(c);  // refused: the order stays
    EXPECT_EQ(player->items(), (std::vector<ItemPtr>{a, c, d, b}));
    EXPECT_EQ(c->rate(), 0.0) << "waiting items do not play";

    player->removeItem(d);         // a waiting item: the current one stays
    player->advanceToNextItem();   // a -> c
    player->removeItem(c);         // the current one: c -> b
    EXPECT_EQ(b->rate(), 1.0) << "the item that takes over plays at the player's rate";
    EXPECT_EQ(c->rate(), 0.0);
    player->replaceCurrentItemWithPlayerItem(x);  // b -> x
    EXPECT_EQ(player->items(), (std::vector<ItemPtr>{x}));
    player->insertItem(a);
    player->replaceCurrentItemWithPlayerItem(nullptr);  // x -> none, and the queue is empty
    EXPECT_TRUE(player->items().empty());
    EXPECT_FALSE(player->currentTime().isValid());
    player->insertItem(d);  // into an empty queue: current at once
    player->removeAllItems();

    std::vector<std::pair<ItemPtr, ItemPtr>> want{{a, c}, {c, b}, {b, x}, {x, nullptr}, {nullptr, d}, {d, nullptr}};
    EXPECT_EQ(changes, want);
    EXPECT_EQ(offMain, 0);
    for (auto& item : {a, b, c, x}) EXPECT_EQ(item->rate(), 0.0) << "an item that left stops";
    EXPECT_EQ(player->rate(), 1.0f);
}

TEST_F(QueuePlayerTest, ChangesFromAnotherThreadAreMadeOnTheMainThread)
{
    auto a = readyItem(), b = readyItem();
    auto player = QueuePlayer::make();
    recordCurrentItem(*player);
    std::thread([&] {
        player->insertItem(a);
        player->insertItem(b);
        player->advanceToNextItem();
    }).join();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return changes.size() == 2; }, 5));
    EXPECT_EQ(changes, (std::vector<std::pair<ItemPtr, ItemPtr>>{{nullptr, a}, {a, b}}));
    EXPECT_EQ(offMain, 0);
}

TEST_F(QueuePlayerTest, TheActionAtItemEndIsTakenAfterTheEndIsAnnounced)
{
    struct Case {
        PlayerActionAtItemEnd action;
        bool withNext;
        bool advances;
        float rateAfter;
    };
    for (auto& k : std::vector<Case>{{PlayerActionAtItemEnd::Advance, true, true, 1.0f},
                                     {PlayerActionAtItemEnd::Advance, false, true, 1.0f},
                                     {PlayerActionAtItemEnd::Pause, true, false, 0.0f},
                                     {PlayerActionAtItemEnd::None, true, false, 1.0f}}) {
        SCOPED_TRACE(int(k.action) * 10 + k.withNext);
        changes.clear();
        auto a = readyItem();
        ItemPtr next = k.withNext ? readyItem() : nullptr;
        auto player = QueuePlayer::make({a});
        if (next) player->insertItem(next);
        // The next item is opened and decoded ahead while it waits.
        if (next) {
            EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return next->isPlaybackBufferFull(); }, 10));
        }
        player->setActionAtItemEnd(k.action);
        recordCurrentItem(*player);
        seekAndWait(*player, 9.8);

        ItemPtr currentAtEnd;
        int ends = 0;
        auto token = fnd::NotificationCenter::defaultCenter().observe(
            kPlayerItemDidPlayToEndTimeNotification, a.get(), [&](const fnd::Notification&) {
                ++ends;
                currentAtEnd = player->currentItem();
            });
        player->play();
        clock->advance(0.5);
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return ends == 1; }, 10));
        fnd::RunLoop::main().runUntil([] { return false; }, 0.05);  // real time only
        fnd::NotificationCenter::defaultCenter().remove(token);

        EXPECT_EQ(currentAtEnd, a) << "observers of the end still see the ended item";
        EXPECT_EQ(player->currentItem(), k.advances ? next : a);
        EXPECT_EQ(changes.size(), k.advances ? 1u : 0u);
        EXPECT_EQ(player->rate(), k.rateAfter);
        if (next && k.advances) {
            EXPECT_EQ(next->rate(), 1.0);
            clock->advance(0.5);
            EXPECT_NEAR(player->currentTime().seconds(), 0.5, 1e-3) << "the next item plays from its start";
        }
    }
}

TEST_F(QueuePlayerTest, EverySeekCompletesExactlyOnce)
{
    auto a = readyItem(), b = readyItem();
    auto player = QueuePlayer::make({a, b});
    std::vector<std::pair<int, bool>> done;
    auto record = [&](int n) { return [&done, n](bool f) { done.push_back({n, f}); }; };

    // A later seek interrupts an earlier one; the later one lands.
    player->seekToTime(Time::seekTarget(7.0), Time::zero(), Time::zero(), record(1));
    player->seekToTime(Time::seekTarget(3.52), Time::zero(), Time::zero(), record(2));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done.size() == 2; }, 10));
    EXPECT_NEAR(player->currentTime().seconds(), 3.52, 1e-6);

    // A change of the current item interrupts the seek of the item that leaves: by advancing,
    // and by removing the current item while it plays.
    player->play();
    player->seekToTime(Time::seekTarget(4.96), Time::zero(), Time::zero(), record(3));
    player->advanceToNextItem();
    player->seekToTime(Time::seekTarget(6.96), Time::zero(), Time::zero(), record(4));
    player->removeItem(b);
    // Without a current item a seek cannot run.
    player->seekToTime(Time::seekTarget(1.0), record(5));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return done.size() == 5; }, 10));
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);  // real time only
    // The media engine takes seeks 3 and 4 on its own thread at once: on a busy machine either can land before
    // the advance or the removal is asked for, and then reports that it finished, after the answers the later
    // calls give at once. Either way each answers exactly once.
    for (int n : {3, 4}) {
        ASSERT_EQ(1, std::count_if(done.begin(), done.end(), [n](const auto& d) { return d.first == n; })) << n;
        std::erase_if(done, [n](const auto& d) { return d.first == n; });
    }
    EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {5, false}}));

    // An item dropped with a seek still pending completes it once.
    bool dropped = true;
    int calls = 0;
    {
        auto c = PlayerItem::withURL(mediaFile("Movies/Clip A.mp4"));
        c->seekToTime(Time::seekTarget(5.0), [&](bool f) {
            dropped = f;
            ++calls;
        });
    }
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return calls == 1; }, 10));
    EXPECT_FALSE(dropped);
}

TEST_F(QueuePlayerTest, RatesStayWithinTheTrickRangeAndDriveTheItemClock)
{
    auto a = readyItem();
    auto player = QueuePlayer::make({a});
    std::vector<std::pair<float, float>> announced;
    player->addObserver(kQueuePlayerRateKey, [&](fnd::Object*, const fnd::Change& c) {
        announced.push_back({std::any_cast<float>(c.oldValue), std::any_cast<float>(c.newValue)});
    });
    struct Case {
        float set, want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Down to a tenth (the picture pane's slowest), up to four times; below and above are brought
    // within, and a negative or undefined rate is refused (the rate stays).
    for (auto& k : std::vector<Case>{{0.5f, 0.5f}, {2, 2}, {4, 4}, {8, 4}, {0.2f, 0.2f}, {0.1f, 0.1f}, {0.05f, 0.1f},
                                     {-1, 0.1f}, {nan, 0.1f}, {0, 0}}) {
        player->setRate(k.set);
        EXPECT_EQ(player->rate(), k.want) << k.set;
        EXPECT_EQ(a->rate(), double(k.want)) << k.set;
    }
    EXPECT_EQ(announced,
              (std::vector<std::pair<float, float>>{{0, 0.5f}, {0.5f, 2}, {2, 4}, {4, 0.2f}, {0.2f, 0.1f}, {0.1f, 0}}));
    EXPECT_TRUE(a->canPlayFastForward());
    EXPECT_FALSE(a->canPlayFastReverse());
    EXPECT_FALSE(a->canPlaySlowReverse());

    // Two seconds of the clock at rate 2 move the item four seconds on.
    seekAndWait(*player, 1.0);
    player->setRate(2);
    clock->advance(2);
    EXPECT_NEAR(player->currentTime().seconds(), 5.0, 1e-3);
    player->pause();
    clock->advance(2);
    EXPECT_NEAR(player->currentTime().seconds(), 5.0, 1e-3);
}

TEST_F(QueuePlayerTest, TheRateReadHookAnswersEveryRead)
{
    auto player = QueuePlayer::make({readyItem()});
    player->play();
    float forced = -1;
    QueuePlayer::setRateReadHook([&](const QueuePlayer&, float real) { return forced != -1 ? forced : real; });
    std::vector<float> seenByObservers;
    player->addObserver(kQueuePlayerRateKey, [&](fnd::Object* o, const fnd::Change& c) {
        seenByObservers.push_back(static_cast<QueuePlayer*>(o)->rate());
        seenByObservers.push_back(std::any_cast<float>(c.newValue));
    });
    forced = 1.0f;
    player->pause();
    forced = -1;
    EXPECT_EQ(seenByObservers, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(player->currentItem()->rate(), 0.0) << "the item really pauses";
    QueuePlayer::setRateReadHook(nullptr);
    EXPECT_EQ(player->rate(), 0.0f);
}

}  // namespace
