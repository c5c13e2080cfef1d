// The queue-player wrapper on the real media engine, playing the generated fixtures under the
// manual clock: which records wait, start and end; stopping, auto-play and postponing; remote
// commands; seeks and their tolerance; the start-position correction; trick modes; stream
// selection and the subtitle style.

#include "Source/playback/OVAVPlayer.h"
#include "Source/playback/OVAVPlayerSeek.h"
#include "Source/playback/OVPlayerErrorHandler.h"
#include "Source/playback/OVPlayerItem.h"
#include "Source/playback/OVPlayerSubtitleFix.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/Route.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/Screen.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Platform/Media/BitmapSubtitles.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <cmath>
#include <mutex>
#include <map>
#include <utility>

namespace {

using media_test::mediaFile;

// Plays the part of the facade: records what the wrapper tells it, answers segment preparation
// at once (or holds the answers), and acknowledges errors at once.
class Recorder : public OVAVPlayerDataSource, public OVAVPlayerDelegate, public OVPlayerErrorHandler {
public:
    std::vector<std::string> log;
    std::map<const OVPlayerItem*, std::string> names;
    bool holdPreparation = false;
    std::vector<std::function<void()>> heldPreparations;
    std::vector<float> prepareTargets;
    std::vector<float> positions;
    std::vector<std::string> errors;
    int interfaceUpdates = 0, showControls = 0, nextRequests = 0;
    bool needsSegmentPrepare = false;

    std::string name(const std::shared_ptr<OVPlayerItem>& item) { return item ? names[item.get()] : "-"; }
    // Only the starts and ends, in order.
    std::vector<std::string> lifecycle() const
    {
        std::vector<std::string> out;
        for (auto& l : log)
            if (l.rfind("start ", 0) == 0 || l.rfind("end ", 0) == 0) out.push_back(l);
        return out;
    }
    int count(const std::string& line) const { return int(std::count(log.begin(), log.end(), line)); }

    void ovAVPlayerRequestsNextItem(OVAVPlayer&) override { ++nextRequests; }
    void ovAVPlayerDidStartPlaybackForItem(OVAVPlayer&, const std::shared_ptr<OVPlayerItem>& i) override
    {
        log.push_back("start " + name(i));
    }
    void ovAVPlayerDidEndPlaybackForItem(OVAVPlayer&, const std::shared_ptr<OVPlayerItem>& i) override
    {
        log.push_back("end " + name(i));
    }
    void ovAVPlayerUpdateLastPosition(OVAVPlayer&, float p, const std::shared_ptr<OVPlayerItem>&) override
    {
        positions.push_back(p);
    }
    bool ovAVPlayerItemNeedsSegmentPrepare(OVAVPlayer&, const std::shared_ptr<OVPlayerItem>&) override
    {
        return needsSegmentPrepare;
    }
    void ovAVPlayerPrepareSegmentAtPosition(OVAVPlayer&, float p, const std::shared_ptr<OVPlayerItem>&,
                                            std::function<void()> done) override
    {
        prepareTargets.push_back(p);
        if (holdPreparation) heldPreparations.push_back(done);
        else done();
    }
    void ovAVPlayerDidStop(OVAVPlayer&) override { log.push_back("source stop"); }
    void ovAVPlayerDelegateDidStop(OVAVPlayer&) override { log.push_back("delegate stop"); }
    void ovAVPlayerDelegateUpdateUserInterface(OVAVPlayer&) override { ++interfaceUpdates; }
    void ovAVPlayerDelegateShowControls(OVAVPlayer&) override { ++showControls; }
    void reportError(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                     std::function<void()> continuation) override
    {
        errors.push_back(name(item) + ": " + message);
        if (continuation) continuation();
    }
};

// The wrapper with a way to pretend the platform player stands elsewhere than it does, and a
// record of the seeks it hands the platform player.
class TestPlayer : public OVAVPlayer {
public:
    static std::shared_ptr<TestPlayer> make()
    {
        std::shared_ptr<TestPlayer> p(new TestPlayer());
        p->setUp();
        return p;
    }
    struct PlatformSeek {
        double target;
        bool exact;
    };
    std::optional<float> pretendTime;
    std::vector<PlatformSeek> seeks;
    // Platform seeks whose completion the test gives itself.
    bool holdSeeks = false;
    std::vector<std::function<void(bool)>> heldSeeks;

protected:
    av::Time platformCurrentTime() const override
    {
        if (pretendTime) return av::Time::withSeconds(*pretendTime, 1000);
        return OVAVPlayer::platformCurrentTime();
    }
    void seekPlatformPlayer(av::Time target, av::Time before, av::Time after, std::function<void(bool)> done) override
    {
        EXPECT_EQ(before, after);
        seeks.push_back({target.seconds(), before == av::Time::zero()});
        if (holdSeeks) heldSeeks.push_back(std::move(done));
        else OVAVPlayer::seekPlatformPlayer(target, before, after, std::move(done));
    }
};

class AVPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = &fnd::Clock::installManual();
        OVAVPlayer::resetSubtitleStyleForTesting();
        player = TestPlayer::make();
        player->setDataSource(recorder);
        player->setDelegate(recorder);
        player->setErrorHandler(recorder);
    }
    void TearDown() override
    {
        player->stop();
        player.reset();
        settle();
        fnd::Clock::installSystem();
    }

    std::shared_ptr<OVPlayerItem> record(const std::string& name, const std::string& file, int32_t type, float start = 0)
    {
        auto r = std::make_shared<OVPlayerItem>();
        r->setUrl(mediaFile(file));
        r->setItemType(type);
        r->setInitialSeekTime(start);
        recorder->names[r.get()] = name;
        keep.push_back(r);
        return r;
    }

    // Lets the engine threads answer without moving the clock.
    static void settle() { fnd::RunLoop::main().runUntil([] { return false; }, 0.03); }
    bool waitFor(const std::function<bool()>& pred, double seconds = 20)
    {
        return fnd::RunLoop::main().runUntil(pred, seconds);
    }
    bool current(const std::shared_ptr<OVPlayerItem>& r)
    {
        return waitFor([&] { return player->currentItem() == r && r->playerItem() &&
                                    r->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay; });
    }
    // Moves the clock in small steps until pred holds (at most `seconds` of clock time).
    bool playUntil(const std::function<bool()>& pred, double seconds = 30)
    {
        for (double t = 0; t < seconds && !pred(); t += 0.1) {
            clock->advance(0.1);
            settle();
        }
        return pred();
    }
    bool seekDone(float to, bool accurate = false)
    {
        std::optional<bool> finished;
        player->seekTo(to, [&](bool f) { finished = f; }, accurate);
        return waitFor([&] { return finished.has_value(); }) && *finished;
    }
    double platformTime() { return player->currentPlayer()->currentTime().seconds(); }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<TestPlayer> player;
    std::vector<std::shared_ptr<OVPlayerItem>> keep;
};

TEST_F(AVPlayerTest, RecordsWaitForTheirTypeAndStartAndEndOnceEach)
{
    auto a = record("A", "Movies/Clip A.mp4", 2, 9.5f);
    player->addItem(a);
    player->start();
    ASSERT_TRUE(current(a));
    EXPECT_EQ(player->itemType(), 2);

    // While an item plays every new record waits, whatever its type.
    auto b = record("B", "Movies/Clip A.mp4", 2, 9.5f), c = record("C", "Movies/Clip B.mkv", 2, 9.5f),
         d = record("D", "Movies/Clip A.mp4", 1, 9.5f);
    for (auto& r : {b, c, d}) player->addItem(r);
    EXPECT_EQ(player->itemsWaitingForDifferentType(), (std::vector<std::shared_ptr<OVPlayerItem>>{b, c, d}));
    EXPECT_TRUE(player->queuedItems().empty());
    auto first = player->currentPlayer();

    // A ends: the two direct streams go into one new platform player, the local file waits again.
    ASSERT_TRUE(playUntil([&] { return player->currentItem() == b; }));
    EXPECT_NE(player->currentPlayer(), first);
    EXPECT_EQ(player->itemsWaitingForDifferentType(), (std::vector<std::shared_ptr<OVPlayerItem>>{d}));
    ASSERT_TRUE(waitFor([&] { return player->queuedItems().size() == 1; }));
    EXPECT_EQ(player->queuedItems()[0], c);

    ASSERT_TRUE(playUntil([&] { return player->currentItem() == d; }, 60));
    EXPECT_EQ(player->itemType(), 1);
    ASSERT_TRUE(playUntil([&] { return !player->currentPlayer(); }));
    EXPECT_EQ(recorder->lifecycle(), (std::vector<std::string>{"start A", "end A", "start B", "end B", "start C",
                                                                "end C", "start D", "end D"}));
    EXPECT_EQ(recorder->count("delegate stop"), 1);
    EXPECT_FALSE(player->currentItem());
}

TEST_F(AVPlayerTest, RecordsJoinTheQueueInTheOrderAddedWhicheverLoadEndsFirst)
{
    recorder->holdPreparation = true;
    auto a = record("A", "Movies/Clip A.mp4", 1), b = record("B", "Movies/Clip B.mkv", 1);
    player->addItem(a);
    player->addItem(b);
    ASSERT_EQ(recorder->heldPreparations.size(), 2u);
    // B's segment is ready first and its file loads while A's is still being prepared.
    recorder->heldPreparations[1]();
    ASSERT_TRUE(waitFor([&] {
        return b->asset() && b->asset()->statusOfValueForKey(av::kAssetKeyPlayable) == av::KeyValueStatus::Loaded;
    }));
    settle();
    EXPECT_TRUE(player->queuedItems().empty());
    EXPECT_FALSE(player->currentItem());
    recorder->heldPreparations[0]();
    ASSERT_TRUE(current(a));
    EXPECT_EQ(player->queuedItems(), std::vector<std::shared_ptr<OVPlayerItem>>{b});
    ASSERT_TRUE(waitFor([&] { return player->currentPlayer()->items().size() == 2; }));
    EXPECT_EQ(player->currentPlayer()->items()[1], b->playerItem());
}

TEST_F(AVPlayerTest, AutoPlayOffStopsAtTheEndAndPostponingHoldsIt)
{
    struct Case {
        bool autoPlay, postpone;
        std::vector<std::string> lifecycle;
    };
    // A stop ends the waiting records first, then the current one.
    for (const auto& c : {Case{false, false, {"start A", "end B", "end A"}}, Case{true, true, {"start A"}}}) {
        SCOPED_TRACE(c.autoPlay);
        auto settings = OVGlobalSettings::settings();
        settings->setAutoPlayNextVideo(c.autoPlay);
        settings->save();
        recorder->log.clear();
        player->setPostponePlaybackOfNextItem(c.postpone);
        auto a = record("A", "Movies/Clip A.mp4", 1, 9.5f), b = record("B", "Movies/Clip A.mp4", 1);
        player->addItem(a);
        player->start();
        ASSERT_TRUE(current(a));
        player->addItem(b);
        EXPECT_EQ(player->itemsWaitingForDifferentType().size(), 1u);
        ASSERT_TRUE(playUntil([&] { return player->didPlayToItemEnd() || !player->currentPlayer(); }));
        settle();
        EXPECT_EQ(recorder->lifecycle(), c.lifecycle);
        if (!c.postpone) {
            EXPECT_EQ(recorder->count("delegate stop"), 1);
            EXPECT_FALSE(player->currentPlayer());
            continue;
        }
        // Held at the end; the time never passes the duration.
        EXPECT_EQ(player->currentItem(), a);
        EXPECT_TRUE(player->paused());
        EXPECT_LE(player->currentTime(), player->duration());
        player->pretendTime = player->duration() + 2;
        EXPECT_EQ(player->currentTime(), player->duration());
        player->pretendTime.reset();
        // Clearing postponing moves on at once: a ends, b is loaded into a new player and starts.
        player->setPostponePlaybackOfNextItem(false);
        ASSERT_TRUE(current(b));
        EXPECT_EQ(recorder->lifecycle(), (std::vector<std::string>{"start A", "end A", "start B"}));
        player->stop();
    }
}

TEST_F(AVPlayerTest, RemoteCommands)
{
    auto a = record("A", "Seeking/Long.mp4", 1, 100);
    player->addItem(a);
    player->start();
    ASSERT_TRUE(current(a));
    auto send = [](int subtype) {
        fnd::NotificationCenter::defaultCenter().post(OVRemoteControlEventNotification, ui::Event::remoteControl(subtype));
    };

    send(ui::Event::RemoteControlPause);
    EXPECT_TRUE(player->paused());
    send(ui::Event::RemoteControlTogglePlayPause);
    EXPECT_FALSE(player->paused());
    send(ui::Event::RemoteControlPlay);
    EXPECT_FALSE(player->paused());
    EXPECT_EQ(recorder->showControls, 3);

    // Next and previous track jump 30 s, but only within the item.
    struct Jump {
        float at;
        int subtype;
        std::optional<double> to;
    };
    for (const auto& j : {Jump{100, ui::Event::RemoteControlNextTrack, 130.0}, Jump{380, ui::Event::RemoteControlNextTrack, {}},
                          Jump{100, ui::Event::RemoteControlPreviousTrack, 70.0},
                          Jump{10, ui::Event::RemoteControlPreviousTrack, {}}}) {
        SCOPED_TRACE(j.at);
        player->pretendTime = j.at;
        player->seeks.clear();
        send(j.subtype);
        player->pretendTime.reset();
        ASSERT_EQ(player->seeks.size(), j.to ? 1u : 0u);
        if (j.to) {
            EXPECT_NEAR(player->seeks[0].target, *j.to, 1e-6);
        }
        waitFor([&] { return !player->currentSeek(); });
    }

    // Seeking forward holds a fast rate; ending it restores the speed without a seek.
    send(ui::Event::RemoteControlBeginSeekingForward);
    EXPECT_TRUE(player->trickModeActive());
    EXPECT_EQ(player->currentPlayer()->rate(), 2.0f);
    clock->advance(5.05);
    EXPECT_EQ(player->currentPlayer()->rate(), 3.0f);
    player->seeks.clear();
    send(ui::Event::RemoteControlEndSeekingForward);
    EXPECT_FALSE(player->trickModeActive());
    EXPECT_EQ(player->currentPlayer()->rate(), 1.0f);
    EXPECT_TRUE(player->seeks.empty());

    send(ui::Event::RemoteControlStop);
    EXPECT_FALSE(player->currentPlayer());
    EXPECT_EQ(recorder->lifecycle(), (std::vector<std::string>{"start A", "end A"}));
}

TEST_F(AVPlayerTest, RemoteControlEventsAreReceivedWhileAPlatformPlayerExists)
{
    auto app = ui::Application::shared();
    auto root = std::make_shared<OVRootUIViewController>();
    auto a = record("A", "Movies/Clip A.mp4", 1);
    EXPECT_FALSE(app->isReceivingRemoteControlEvents());
    player->addItem(a);
    player->start();
    ASSERT_TRUE(current(a));
    EXPECT_TRUE(app->isReceivingRemoteControlEvents());
    EXPECT_TRUE(root->isFirstResponder());
    // A headset's pause travels through the root controller to the wrapper.
    EXPECT_TRUE(app->sendRemoteControlEvent(*ui::Event::remoteControl(ui::Event::RemoteControlPause)));
    EXPECT_TRUE(player->paused());
    EXPECT_EQ(recorder->showControls, 1);
    player->stop();
    EXPECT_FALSE(app->isReceivingRemoteControlEvents());
    EXPECT_FALSE(root->isFirstResponder());
    EXPECT_FALSE(app->sendRemoteControlEvent(*ui::Event::remoteControl(ui::Event::RemoteControlPlay)));
    EXPECT_EQ(recorder->showControls, 1);
}

TEST_F(AVPlayerTest, SeekToleranceFollowsTheLengthOfTheJump)
{
    auto a = record("A", "Seeking/Long.mp4", 1);
    player->addItem(a);
    ASSERT_TRUE(current(a));
    struct Case {
        float from, to;
        bool accurate;
        bool exact;
    };
    // Key frames every 10 s: an inexact seek lands on one.
    for (const auto& c : {Case{10, 205, false, true}, Case{10, 255, false, false}, Case{10, 255, true, true},
                          Case{300, 65, false, true}, Case{300, 45, false, false}}) {
        SCOPED_TRACE(c.to);
        ASSERT_TRUE(seekDone(c.from, true));
        player->seeks.clear();
        ASSERT_TRUE(seekDone(c.to, c.accurate));
        ASSERT_EQ(player->seeks.size(), 1u);
        EXPECT_EQ(player->seeks[0].exact, c.exact);
        double landed = platformTime();
        if (c.exact) EXPECT_NEAR(landed, c.to, 0.01);
        else EXPECT_NEAR(std::fmod(landed, 10.0), 0.0, 0.01) << landed;
    }
}

TEST_F(AVPlayerTest, EverySeekHandlerIsCalledOnce)
{
    // Without an item: NO at once, and nothing is prepared.
    std::vector<bool> calls;
    player->seekTo(5, [&](bool f) { calls.push_back(f); }, false);
    EXPECT_EQ(calls, std::vector<bool>{false});
    EXPECT_TRUE(recorder->prepareTargets.empty());

    auto a = record("A", "Seeking/Long.mp4", 1);
    player->addItem(a);
    ASSERT_TRUE(current(a));
    std::vector<bool> first, second;
    player->seekTo(200, [&](bool f) { first.push_back(f); }, true);
    EXPECT_EQ(player->currentTime(), 200.0f);  // the target while the seek runs
    player->seekTo(50, [&](bool f) { second.push_back(f); }, true);
    EXPECT_EQ(player->currentTime(), 50.0f);
    ASSERT_TRUE(waitFor([&] { return !first.empty() && !second.empty(); }));
    settle();
    EXPECT_EQ(first, std::vector<bool>{false});
    EXPECT_EQ(second, std::vector<bool>{true});
    EXPECT_FALSE(player->currentSeek());
    EXPECT_NEAR(player->currentTime(), 50, 0.01);
    // Each seek was prepared at its target and recorded as the last position.
    EXPECT_EQ(recorder->prepareTargets.back(), 50.0f);
    EXPECT_EQ(recorder->positions.back(), 50.0f);
}

// A video output's delegate of the wrapper's kind, on a queue of its own.
class SeekNoticeRecorder : public OVAVPlayerItemOutputPullDelegate {
public:
    void outputSequenceWasFlushed(av::VideoOutput&) override { add("flushed"); }
    void ovAVPlayerSeekHasFinished(bool finished) override
    {
        add(std::string("finished ") + (finished ? "yes" : "no"));
        onQueue = onQueue && queue->isCurrent();
    }
    std::vector<std::string> events()
    {
        std::lock_guard lock(mutex);
        return events_;
    }
    std::shared_ptr<fnd::DispatchQueue> queue = fnd::DispatchQueue::serial("videoOutputQueue");
    std::atomic<bool> onQueue{true};

private:
    void add(std::string e)
    {
        std::lock_guard lock(mutex);
        events_.push_back(std::move(e));
    }
    std::mutex mutex;
    std::vector<std::string> events_;
};

TEST_F(AVPlayerTest, VideoOutputsHearOfEverySeekThatEnds)
{
    auto a = record("A", "Seeking/Long.mp4", 1);
    player->addItem(a);
    ASSERT_TRUE(current(a));
    auto output = std::make_shared<av::VideoOutput>();
    auto delegate = std::make_shared<SeekNoticeRecorder>();
    output->setDelegate(delegate, delegate->queue);
    a->playerItem()->addOutput(output);
    // A plain delegate of the platform's kind gets nothing more than its own notices.
    auto plainOutput = std::make_shared<av::VideoOutput>();
    auto plain = std::make_shared<av::VideoOutputDelegate>();
    plainOutput->setDelegate(plain, nullptr);
    a->playerItem()->addOutput(plainOutput);

    std::vector<bool> handlers;
    player->seekTo(200, [&](bool f) { handlers.push_back(f); }, true);
    player->seekTo(50, [&](bool f) { handlers.push_back(f); }, true);
    ASSERT_TRUE(waitFor([&] {
        auto e = delegate->events();
        return std::count_if(e.begin(), e.end(), [](auto& s) { return s.rfind("finished", 0) == 0; }) == 2;
    }));
    EXPECT_EQ(handlers, (std::vector<bool>{false, true}));
    auto events = delegate->events();
    std::vector<std::string> notices;
    for (auto& e : events)
        if (e.rfind("finished", 0) == 0) notices.push_back(e);
    EXPECT_EQ(notices, (std::vector<std::string>{"finished no", "finished yes"}));
    // The notice of the seek that landed follows the flush it caused.
    EXPECT_EQ(events.back(), "finished yes");
    EXPECT_GE(std::count(events.begin(), events.end(), "flushed"), 1);
    EXPECT_TRUE(delegate->onQueue);
}

TEST_F(AVPlayerTest, ConvertedStreamSeekIsIssuedAgainOnceItsTracksSettle)
{
    auto a = record("A", "HLS/Clip A/index.m3u8", 3);
    player->addItem(a);
    ASSERT_TRUE(current(a));
    std::vector<bool> calls;
    recorder->holdPreparation = true;
    // The platform's answers are the test's: a quick engine would land the seek before the
    // tracks have settled, and nothing would be issued again.
    player->holdSeeks = true;
    player->seekTo(6, [&](bool f) { calls.push_back(f); }, true);
    ASSERT_EQ(recorder->heldPreparations.size(), 1u);
    recorder->heldPreparations[0]();
    auto seek = player->currentSeek();
    ASSERT_TRUE(seek);
    player->seeks.clear();
    seek->playerItemUpdateLoadedTrackCount(2);
    seek->playerItemUpdateLoadedTrackCount(2);
    seek->playerItemUpdateLoadedTrackCount(2);
    clock->advance(1.0);
    auto again = player->currentSeek();
    ASSERT_TRUE(again);
    ASSERT_NE(again, seek);
    EXPECT_TRUE(seek->cancelled());
    EXPECT_FALSE(again->accurate());
    EXPECT_EQ(again->time(), 6.0f);
    again->playerItemUpdateLoadedTrackCount(2);
    again->playerItemUpdateLoadedTrackCount(2);
    clock->advance(1.5);
    // The cancelled seek's answer reaches nobody; the one issued again answers the caller.
    ASSERT_EQ(player->heldSeeks.size(), 2u);
    player->holdSeeks = false;
    player->heldSeeks[0](false);
    player->heldSeeks[1](true);
    ASSERT_TRUE(waitFor([&] { return !calls.empty(); }));
    settle();
    // One more platform seek, and one answer to the caller.
    EXPECT_EQ(player->seeks.size(), 1u);
    EXPECT_EQ(calls, std::vector<bool>{true});
}

TEST_F(AVPlayerTest, EachAnnouncementOfThePlatformItemIsHandledOnce)
{
    auto a = record("A", "HLS/Clip A/index.m3u8", 3);
    player->addItem(a);
    ASSERT_TRUE(current(a));
    player->setPaused(true);
    settle();
    player->holdSeeks = true;
    player->seekTo(6, nullptr, false);
    ASSERT_EQ(player->seeks.size(), 1u);
    auto item = a->playerItem();
    auto tracks = item->tracks();
    auto announce = [&](const char* key, const fnd::Any& old, const fnd::Any& now) {
        item->didChangeValueForKey(key, old, now);
        settle();
    };
    // The status turning ready is no report of the tracks: one report is not yet a settled list.
    announce("status", int(av::PlayerItemStatus::Unknown), int(av::PlayerItemStatus::ReadyToPlay));
    announce("tracks", std::vector<av::PlayerItemTrack>{}, tracks);
    clock->advance(1.0);
    EXPECT_EQ(player->seeks.size(), 1u);
    // The same count again: the seek goes out once more.
    announce("tracks", tracks, tracks);
    clock->advance(1.0);
    EXPECT_EQ(player->seeks.size(), 2u);

    // Whether playback keeps up shows in the controls. Counted before the loop runs again: the
    // platform item's own loading may report to the main loop at any moment.
    int updates = recorder->interfaceUpdates;
    item->didChangeValueForKey("playbackLikelyToKeepUp", false, true);
    EXPECT_EQ(recorder->interfaceUpdates, updates + 1);
    settle();
    player->holdSeeks = false;
    for (auto& done : player->heldSeeks) done(false);
}

TEST_F(AVPlayerTest, InitialSeekIsCorrectedWhenPlaybackStartsLate)
{
    struct Case {
        float startsAt;                     // where the platform says it began
        std::optional<float> afterFirstFix;  // where it says it is after the first correction
        std::vector<double> seeks;
    };
    const Case cases[] = {
        {95.05f, {}, {}},
        {101, {}, {94}},
        {101, 101, {94, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seeks.size());
        auto a = record("A", "Seeking/Long.mp4", 1, 95);
        player->addItem(a);
        ASSERT_TRUE(current(a));
        player->setPaused(true);
        player->pretendTime = c.startsAt;
        player->seeks.clear();
        // The seeks are held until the platform's time after them is set: an item still opening
        // (a busy machine) may answer a seek at once, before the test says where it landed.
        player->holdSeeks = true;
        clock->advance(1.0);  // the tick checks the start
        if (!c.afterFirstFix) player->pretendTime.reset();
        else player->pretendTime = *c.afterFirstFix;
        ASSERT_TRUE(waitFor([&] {
            for (auto& done : std::exchange(player->heldSeeks, {})) done(true);
            return !player->initialSeekCorrectionInProgress();
        }));
        player->holdSeeks = false;
        settle();
        std::vector<double> targets;
        for (auto& s : player->seeks) targets.push_back(s.target);
        EXPECT_EQ(targets, c.seeks);
        EXPECT_EQ(a->initialSeekTime(), 0.0f);
        player->pretendTime.reset();
        player->stop();
    }
}

TEST_F(AVPlayerTest, AnItemEndingDuringFastForwardNeitherStopsNorCountsAsEnded)
{
    auto settings = OVGlobalSettings::settings();
    settings->setAutoPlayNextVideo(false);
    settings->save();
    auto a = record("A", "Movies/Clip A.mp4", 1, 9.0f);
    player->addItem(a);
    player->start();
    ASSERT_TRUE(current(a));
    player->beginTrickModeWithSpeed(0, 2);
    EXPECT_EQ(player->currentPlayer()->rate(), 3.0f);
    ASSERT_TRUE(playUntil([&] { return player->currentPlayer()->rate() == 0; }, 5));
    settle();
    EXPECT_FALSE(player->didPlayToItemEnd());
    EXPECT_EQ(player->currentItem(), a);
    EXPECT_EQ(recorder->count("delegate stop"), 0);
}

TEST_F(AVPlayerTest, VirtualTrickModeStaysWithinTheItemAndEndsWithAnAccurateSeek)
{
    auto a = record("A", "Movies/Clip A.mp4", 1, 2);
    player->addItem(a);
    ASSERT_TRUE(current(a));
    player->setPaused(true);
    clock->advance(1.0);
    // Reverse: the engine plays no item backwards, so the position moves virtually, 1 s a step.
    player->beginTrickMode(1);
    EXPECT_TRUE(player->paused());
    EXPECT_EQ(player->trickModeIncrementTime(), -1.0f);
    EXPECT_EQ(player->currentTime(), 1.0f);
    clock->advance(0.35);
    EXPECT_EQ(player->currentTime(), 0.0f);
    player->seeks.clear();
    player->endTrickMode();
    ASSERT_EQ(player->seeks.size(), 1u);
    EXPECT_EQ(player->seeks[0].target, 0.0);
    EXPECT_TRUE(player->seeks[0].exact);
    EXPECT_TRUE(player->paused());
    waitFor([&] { return !player->currentSeek(); });

    // Forward with a speed while paused: slow motion at a quarter per step.
    player->beginTrickModeWithSpeed(0, 2);
    EXPECT_EQ(player->currentPlayer()->rate(), 0.5f);
    player->endTrickMode();
    EXPECT_EQ(player->currentPlayer()->rate(), 0.0f);

    // Reverse with a speed moves virtually and stops at the start.
    player->beginTrickModeWithSpeed(1, 3);
    EXPECT_EQ(player->trickModeIncrementTime(), -3.0f);
    clock->advance(1.0);
    EXPECT_EQ(player->currentTime(), 0.0f);
    player->endTrickMode();
}

TEST_F(AVPlayerTest, FrameSteppingMovesThePictureByWholeFrames)
{
    // Clip A has 25 pictures a second; a converted stream cannot step back.
    auto a = record("A", "Movies/Clip A.mp4", 1);
    player->addItem(a);
    ASSERT_TRUE(current(a));
    player->setPaused(true);
    ASSERT_TRUE(seekDone(4.0f, true));
    EXPECT_TRUE(player->canStepByFrames());
    auto at = [&] { return a->playerItem()->currentTime().seconds(); };
    player->stepByFrames(5);
    ASSERT_TRUE(waitFor([&] { return std::fabs(at() - 4.2) < 1e-3; }, 5)) << at();
    player->stepByFrames(-10);
    ASSERT_TRUE(waitFor([&] { return std::fabs(at() - 3.8) < 1e-3; }, 5)) << at();
    player->stop();

    auto b = record("B", "HLS/Clip A/index.m3u8", 3);
    player->addItem(b);
    ASSERT_TRUE(current(b));
    EXPECT_FALSE(player->canStepByFrames());
}

TEST_F(AVPlayerTest, PictureSizeIgnoresTheHDSizeInTheLastSecond)
{
    struct Case {
        const char* file;
        float start;
        gfx::Size expected;
    };
    for (const auto& c : {Case{"Bench/HD 720p.mp4", 9.5f, {0, 0}}, Case{"Bench/HD 720p.mp4", 0, {1280, 720}},
                          Case{"Movies/Clip A.mp4", 9.5f, {320, 180}}}) {
        SCOPED_TRACE(c.file + std::to_string(c.start));
        auto a = record("A", c.file, 1);
        player->pretendTime = c.start;  // where the item stands when its size is reported
        player->addItem(a);
        ASSERT_TRUE(current(a));
        settle();
        EXPECT_EQ(player->presentationSize(), c.expected);
        player->pretendTime.reset();
        player->stop();
        EXPECT_EQ(player->presentationSize(), gfx::Size());
    }
}

// A file the platform player cannot play (its item fails) and an item that cannot be loaded at
// all: the error is reported, the item ends and the player stops. With nobody to report to, the
// item still ends and the player still stops.
TEST_F(AVPlayerTest, LoadFailuresEndTheItemAndStop)
{
    struct Case {
        std::optional<std::string> file;
        std::optional<std::string> message;
        bool handler;
    };
    for (const auto& c : {Case{"Movies/Broken.mp4", {}, true}, Case{{}, "Couldn't load item for playback", true},
                          Case{"Movies/Broken.mp4", {}, false}, Case{{}, "Couldn't load item for playback", false}}) {
        SCOPED_TRACE(std::string(c.file ? "playback failure" : "load failure") + (c.handler ? "" : ", no error handler"));
        recorder->log.clear();
        recorder->errors.clear();
        player->setErrorHandler(c.handler ? recorder : nullptr);
        auto a = record("A", "", 1);
        a->setUrl(c.file ? std::optional(mediaFile(*c.file)) : std::nullopt);
        player->addItem(a);
        ASSERT_TRUE(waitFor([&] { return recorder->count("delegate stop") > 0; }));
        settle();
        if (c.handler) {
            ASSERT_EQ(recorder->errors.size(), 1u);
            if (c.message) EXPECT_EQ(recorder->errors[0], "A: " + *c.message);
            else EXPECT_GT(recorder->errors[0].size(), 3u);
        } else {
            EXPECT_TRUE(recorder->errors.empty());
        }
        EXPECT_EQ(recorder->lifecycle(), std::vector<std::string>{"end A"});
        EXPECT_EQ(recorder->count("delegate stop"), 1);
        EXPECT_FALSE(player->currentPlayer());
    }

    // A file that loads and then fails while it plays (cut in half): the player stops, with or
    // without an error handler.
    const std::string truncated = testing_support::testHome() + "/Cut.mp4";
    {
        std::ifstream in(mediaFile("Movies/Clip A.mp4"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(truncated, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    for (bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "failure while playing" : "failure while playing, no error handler");
        recorder->log.clear();
        recorder->errors.clear();
        player->setErrorHandler(handler ? recorder : nullptr);
        auto b = record("B", "", 1);
        b->setUrl(truncated);
        player->addItem(b);
        ASSERT_TRUE(current(b));
        player->start();
        ASSERT_TRUE(playUntil([&] { return recorder->count("delegate stop") + recorder->count("source stop") > 0; }, 20));
        settle();
        EXPECT_EQ(recorder->errors.size(), handler ? 1u : 0u);
        EXPECT_FALSE(player->currentPlayer());
    }
}

// A server's stream whose playlist names a local file as a segment: the file is not opened, and
// the refusal reaches the error handler in words, the item ends and the player stops.
TEST_F(AVPlayerTest, AStreamNamingALocalFileIsReportedAndStops)
{
    peers::MediaServer server;
    server.start();
    peers::MediaStreams streams{server, media_test::mediaDir()};
    const std::string local = testing_support::testHome() + "/Private.ts";
    std::ofstream(local) << "not for the server";
    streams.setHostile(peers::MediaStreams::Hostile::SegmentAt, "file://" + local);
    const auto pb = streams.initPlayback("HLS/Clip A", false);
    auto a = record("A", "", 3);
    a->setUrl("http://127.0.0.1:" + std::to_string(server.port()) + "/hls/" + pb.playbackId + "/index.m3u8");
    player->addItem(a);
    ASSERT_TRUE(waitFor([&] { return recorder->count("delegate stop") > 0; }));
    settle();
    EXPECT_EQ(recorder->errors,
              std::vector<std::string>{"A: The stream names a part in a place it may not be read from (\"file\")."});
    EXPECT_EQ(recorder->lifecycle(), std::vector<std::string>{"end A"});
    EXPECT_FALSE(player->currentPlayer());
    server.stop();
}

TEST_F(AVPlayerTest, StopRacingAnAssetLoadDropsTheLoad)
{
    // Stopped while the server prepares the segment, and while the asset loads.
    for (bool duringPreparation : {true, false}) {
        SCOPED_TRACE(duringPreparation);
        recorder->log.clear();
        recorder->heldPreparations.clear();
        recorder->holdPreparation = duringPreparation;
        auto a = record("A", "Movies/Clip A.mp4", 1);
        player->addItem(a);
        EXPECT_TRUE(player->preparingSegment() || !duringPreparation);
        player->stop();
        EXPECT_FALSE(player->preparingSegment());
        if (duringPreparation) {
            ASSERT_EQ(recorder->heldPreparations.size(), 1u);
            recorder->heldPreparations[0]();  // the server's answer arrives late
        } else {
            ASSERT_TRUE(a->asset());
            ASSERT_TRUE(waitFor([&] {
                return a->asset()->statusOfValueForKey(av::kAssetKeyPlayable) != av::KeyValueStatus::Loading;
            }));
        }
        settle();
        EXPECT_EQ(recorder->lifecycle(), std::vector<std::string>{"end A"});
        EXPECT_FALSE(a->playerItem());
        EXPECT_TRUE(player->queuedItems().empty());
        EXPECT_FALSE(player->currentPlayer());
        EXPECT_FALSE(player->currentItem());
    }
    // The wrapper plays again after that.
    recorder->holdPreparation = false;
    auto b = record("B", "Movies/Clip A.mp4", 1);
    player->addItem(b);
    ASSERT_TRUE(current(b));
}

TEST_F(AVPlayerTest, ExternalPlaybackFollowsTheRouteAndHoldsTheControlsAroundSeeks)
{
    auto app = ui::Application::shared();
    auto a = record("A", "Movies/Clip A.mp4", 1);
    player->addItem(a);
    player->start();
    ASSERT_TRUE(current(a));
    // Playing keeps the screen on.
    EXPECT_TRUE(app->isIdleTimerDisabled());
    EXPECT_FALSE(player->externalPlaybackActive());
    EXPECT_FALSE(OVAVPlayer::routeName());
    a->setMediaSelectionDirty(false);

    av::Route tv{"tv", "Living Room", av::kAudioSessionPortAirPlay};
    av::AudioSession::shared()->addRoute(tv);
    ASSERT_TRUE(av::RouteController().pick(tv));
    ASSERT_TRUE(waitFor([&] { return player->externalPlaybackActive(); }));
    EXPECT_FALSE(player->externalPlaybackThroughHDMI());
    EXPECT_EQ(OVAVPlayer::routeName(), "Living Room");
    EXPECT_TRUE(a->mediaSelectionDirty());
    EXPECT_FALSE(player->buffering());

    // The controls are held while the time is within 1 s of either end of a seek.
    ASSERT_TRUE(seekDone(5, true));
    int updates = recorder->interfaceUpdates;
    player->pretendTime = 5.4f;
    player->requestUpdateUserInterface();
    EXPECT_EQ(recorder->interfaceUpdates, updates);
    player->pretendTime = 7.0f;
    player->requestUpdateUserInterface();
    EXPECT_EQ(recorder->interfaceUpdates, updates + 1);
    player->pretendTime = 5.4f;  // the hold ended with the first update let through
    player->requestUpdateUserInterface();
    EXPECT_EQ(recorder->interfaceUpdates, updates + 2);
    player->pretendTime.reset();

    // Resuming on the device that started over from the beginning returns to the position, twice.
    player->pretendTime = 6.0f;
    player->seeks.clear();
    player->setPaused(false);
    player->pretendTime = 0.5f;
    clock->advance(1.0);
    ASSERT_TRUE(waitFor([&] { return player->seeks.size() == 2; }));
    EXPECT_EQ(player->seeks[0].target, 6.0);
    EXPECT_EQ(player->seeks[1].target, 6.0);
    player->pretendTime.reset();
    waitFor([&] { return !player->currentSeek(); });

    // A cable counts as HDMI.
    av::AudioSession::shared()->addRoute({"hdmi", "HDMI", av::kAudioSessionPortHDMI});
    ASSERT_TRUE(waitFor([&] { return player->externalPlaybackThroughHDMI(); }));
    EXPECT_EQ(OVAVPlayer::routeName(), "HDMI");

    player->stop();
    EXPECT_FALSE(app->isIdleTimerDisabled());
}

TEST_F(AVPlayerTest, AScreenOnACablePlaysThroughHDMIUntilItIsDisconnected)
{
    auto a = record("A", "Movies/Clip A.mp4", 1);
    player->addItem(a);
    player->start();
    ASSERT_TRUE(current(a));
    EXPECT_FALSE(player->externalPlaybackActive());

    auto tv = ui::Screen::connectExternalScreen({1920, 1080});
    ASSERT_TRUE(waitFor([&] { return player->externalPlaybackActive(); }));
    EXPECT_TRUE(player->externalPlaybackThroughHDMI());
    EXPECT_EQ(OVAVPlayer::routeName(), "HDMI");

    tv->disconnect();
    ASSERT_TRUE(waitFor([&] { return !player->externalPlaybackActive(); }));
    EXPECT_FALSE(OVAVPlayer::routeName());
    EXPECT_EQ(av::AudioSession::shared()->availableRoutes().size(), 1u);
}

TEST_F(AVPlayerTest, ConvertedStreamSelectionWaitsDuringWirelessPlayback)
{
    media_test::Video v;
    auto a = record("A", "HLS/Clip A/index.m3u8", 3);
    a->setItem(v.item);
    player->addItem(a);
    ASSERT_TRUE(current(a));
    av::Route tv{"tv", "Living Room", av::kAudioSessionPortAirPlay};
    av::AudioSession::shared()->addRoute(tv);
    ASSERT_TRUE(av::RouteController().pick(tv));
    ASSERT_TRUE(waitFor([&] { return player->externalPlaybackActive(); }));
    player->checkMediaSelection(a);
    EXPECT_TRUE(a->mediaSelectionDirty());
    // Back on the device the choice is applied: the stream's one audio option, no subtitles.
    ASSERT_TRUE(av::RouteController().pick(av::AudioSession::shared()->availableRoutes().front()));
    ASSERT_TRUE(waitFor([&] { return !player->externalPlaybackActive(); }));
    player->checkMediaSelection(a);
    EXPECT_FALSE(a->mediaSelectionDirty());
}

// --- stream selection and the subtitle style ------------------------------------------------------

class AVPlayerSelectionTest : public AVPlayerTest {
protected:
    // A subtitle stream of the video's media info, of the type `mime`, in a file of its own or not.
    static std::shared_ptr<OVMediaInfoStream> subtitleStream(media_test::Video& v, const char* name, const char* mime,
                                                             bool external = false)
    {
        auto s = std::make_shared<OVMediaInfoStream>();
        s->setName(std::string(name));
        s->setType(OVMediaInfoStream::kSubtitleList);
        auto props = std::make_shared<OVDictionary>(OVDictionary{{kOVPropertyMimeType, OVValue(mime)}});
        if (external) (*props)[kOVPropertyExternal] = OVValue(true);
        s->setProperties(props);
        s->setMediaInfo(v.info);
        return s;
    }

    // Clip A as the server describes it: video, the English audio, the German text subtitles
    // embedded, an external text file, and a picture subtitle.
    void describe(media_test::Video& v)
    {
        v.info->setStreams({v.video, v.audio, subtitleStream(v, "ger", "text/x-raw"),
                            subtitleStream(v, "ext", "text/x-raw", true), subtitleStream(v, "pic", "subpicture/x-pgs"),
                            subtitleStream(v, "ger2", "text/x-raw")});
    }

    // Marks the current item's choice changed and has the player check it until it is in place (a
    // check that changes a selection leaves the item dirty until a later check finds it in place;
    // whether the player's own check ran before this one depends on the machine's pace); gives the
    // item's legible group.
    std::optional<av::MediaSelectionGroup> checkedSubtitles(const std::shared_ptr<OVPlayerItem>& a)
    {
        a->setMediaSelectionDirty(true);
        for (int i = 0; i < 3 && a->mediaSelectionDirty(); ++i) player->checkMediaSelection(a);
        return a->playerItem()->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicLegible);
    }
};

TEST_F(AVPlayerSelectionTest, ChosenStreamsSelectTheirOptions)
{
    media_test::Video v;
    describe(v);
    // Embedded text and picture subtitles, in the server's order, as the platform lists its options.
    auto supported = OVAVPlayer::supportedSubtitleStreams(*v.info);
    ASSERT_EQ(supported.size(), 3u);
    EXPECT_EQ(supported[0]->name(), "ger");
    EXPECT_EQ(supported[1]->name(), "pic");
    EXPECT_EQ(supported[2]->name(), "ger2");

    struct Case {
        std::optional<std::string> subtitle;
        std::optional<std::string> selectedLanguage;  // of the legible group; none = off
        const char* logged;
    };
    const Case cases[] = {
        {"ger", "ger", nullptr},
        {std::nullopt, std::nullopt, "Subtitle already ok"},
        {"ext", std::nullopt, nullptr},  // the platform cannot show an external file
        // The third embedded stream is option 2; this file has only one: nothing is selected.
        {"ger2", std::nullopt, "Requested invalid subtitle option index (2). This should NOT happen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtitle.value_or("none"));
        testing_support::ConsoleCapture console;
        v.streams()->setSubtitleStreamName(c.subtitle);
        auto a = record("A", "Movies/Clip A.mp4", 1);
        a->setItem(v.item);
        player->addItem(a);
        ASSERT_TRUE(current(a));
        auto group = checkedSubtitles(a);
        ASSERT_TRUE(group);
        auto selected = a->playerItem()->selectedMediaOptionInMediaSelectionGroup(*group);
        EXPECT_EQ(selected ? std::optional(selected->languageCode) : std::nullopt, c.selectedLanguage);
        EXPECT_FALSE(a->mediaSelectionDirty());
        if (c.logged) {
            EXPECT_TRUE(console.contains(c.logged));
        }
        player->stop();
    }
}

// A downloaded file with a DVD subtitle track before its text track: choosing either stream selects its own
// track (the picture track's bitmaps are drawn, Platform/Media), not the one at its place among text streams.
TEST_F(AVPlayerSelectionTest, APictureSubtitleStreamSelectsItsTrackAndATextStreamBehindItItsOwn)
{
    const std::string pictures = media_test::makeBitmapSubtitleFile("selection_dvdsub.mkv", AV_CODEC_ID_DVD_SUBTITLE);
    ASSERT_FALSE(pictures.empty());
    // The text track joins behind the picture one.
    const std::string file = media_test::makeWithFfmpeg(
        "selection_dvdsub_text.mkv", "-i '" + pictures + "' -i '" + mediaFile("Movies/Clip A.mp4") +
                                         "' -map 0:v -map 0:s -map 1:s:0 -c:v copy -c:s:0 copy -c:s:1 srt "
                                         "-metadata:s:s:1 language=ger");
    ASSERT_FALSE(file.empty());
    media_test::Video v;
    v.info->setStreams({v.video, subtitleStream(v, "pic", "subpicture/x-dvd"), subtitleStream(v, "ger", "text/x-raw")});
    for (const char* chosen : {"pic", "ger"}) {
        SCOPED_TRACE(chosen);
        v.streams()->setSubtitleStreamName(std::string(chosen));
        auto a = std::make_shared<OVPlayerItem>();
        a->setUrl(file);
        a->setItemType(1);
        a->setItem(v.item);
        keep.push_back(a);
        player->addItem(a);
        ASSERT_TRUE(current(a));
        auto group = checkedSubtitles(a);
        ASSERT_TRUE(group);
        ASSERT_EQ(group->options.size(), 2u);
        auto selected = a->playerItem()->selectedMediaOptionInMediaSelectionGroup(*group);
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->mediaType, std::string(chosen) == "pic" ? av::kMediaTypeSubtitle : av::kMediaTypeText);
        player->stop();
    }
}

TEST_F(AVPlayerSelectionTest, AnItemThatBecomesCurrentHasItsChosenSubtitlesAtOnce)
{
    media_test::Video v;
    describe(v);
    v.streams()->setSubtitleStreamName(std::string("ger"));
    auto a = record("A", "Movies/Clip A.mp4", 1);
    auto b = record("B", "Movies/Clip A.mp4", 1);
    a->setItem(v.item);
    b->setItem(v.item);
    // Both are made at once: B announces its tracks while A plays.
    player->addItem(a);
    player->addItem(b);
    ASSERT_TRUE(current(a));
    ASSERT_TRUE(waitFor([&] {
        return b->playerItem() && b->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay &&
               !b->playerItem()->tracks().empty();
    }));
    settle();
    EXPECT_TRUE(b->mediaSelectionDirty());
    // The clock stands, so no tick applies the choice: B's start does.
    player->advanceToNextItem();
    ASSERT_TRUE(waitFor([&] { return player->currentItem() == b; }));
    auto group = b->playerItem()->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicLegible);
    ASSERT_TRUE(group);
    auto selected = b->playerItem()->selectedMediaOptionInMediaSelectionGroup(*group);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->languageCode, "ger");
}

TEST_F(AVPlayerSelectionTest, NoChosenAudioMakesTheItemSilent)
{
    for (bool chosen : {false, true}) {
        SCOPED_TRACE(chosen);
        media_test::Video v;
        if (!chosen) v.streams()->setAudioStreamName(std::nullopt);
        auto a = record("A", "Movies/Clip A.mp4", 1);
        a->setItem(v.item);
        player->addItem(a);
        ASSERT_TRUE(current(a));
        settle();
        int audioTracks = 0;
        for (auto& t : a->playerItem()->tracks())
            if (t.assetTrack.mediaType == av::kMediaTypeAudio) {
                ++audioTracks;
                EXPECT_EQ(t.enabled, chosen);
            }
        EXPECT_EQ(audioTracks, 1);
        player->stop();
    }
}

// The stream settings choose the second of two sounds, and the item settings an offset: the
// platform item of a file decodes that sound (its tracks say so) and delays it; a converted
// stream gets both from the server instead.
TEST_F(AVPlayerSelectionTest, TheChosenSoundAndTheAudioOffsetReachTheEngine)
{
    for (int32_t type : {int32_t(OVPlayerItem::kItemTypeLocalFile), int32_t(OVPlayerItem::kItemTypeConvertedStream)}) {
        SCOPED_TRACE(type);
        media_test::Video v;
        auto german = std::make_shared<OVMediaInfoStream>();
        german->setName(std::string("a2"));
        german->setType(OVMediaInfoStream::kAudio);
        german->setProperties(std::make_shared<OVDictionary>(OVDictionary{{kOVPropertyMimeType, OVValue("audio/mpeg")}}));
        german->setMediaInfo(v.info);
        v.info->setStreams({v.video, v.audio, german});
        v.streams()->setAudioStreamName(std::string("a2"));
        v.settings()->setAudioOffset(0.25);
        v.settings()->setForceDeinterlacing(true);
        auto a = record("A", "Audio/Two Languages.mp4", type);
        a->setItem(v.item);
        player->addItem(a);
        ASSERT_TRUE(current(a));
        auto platformItem = a->playerItem();
        auto enabledAudio = [&] {
            std::vector<int> ids;
            for (auto& t : platformItem->tracks())
                if (t.assetTrack.mediaType == av::kMediaTypeAudio && t.enabled) ids.push_back(t.assetTrack.trackID);
            return ids;
        };
        // Streams 1 and 2 of the file are its two sounds; a converted stream carries only the
        // chosen one, as its first.
        const int want = type == OVPlayerItem::kItemTypeLocalFile ? 2 : 1;
        EXPECT_TRUE(playUntil([&] { return enabledAudio() == std::vector<int>{want}; }, 3));
        EXPECT_DOUBLE_EQ(platformItem->audioOffset(), type == OVPlayerItem::kItemTypeLocalFile ? 0.25 : 0.0);
        // The server deinterlaces what it converts.
        EXPECT_EQ(platformItem->forceDeinterlacing(), type == OVPlayerItem::kItemTypeLocalFile);
        player->stop();
    }
}

TEST_F(AVPlayerSelectionTest, SubtitleStyleFollowsTheSettingsAndThePictureShape)
{
    struct Case {
        float scale;
        gfx::Size picture;
        uint64_t color;
        double fontSize;
        uint32_t argb;
    };
    const Case cases[] = {
        {1.0f, {1920, 1080}, 0, 103, 0xFFFFFFFF},
        {1.0f, {640, 480}, 1, 77, 0xFFFFFF33},
        {1.5f, {1280, 720}, 0, 155, 0xFFFFFFFF},
        {1.0f, {0, 0}, 0, 58, 0xFFFFFFFF},
        // A picture without a height has no shape either: aspect 1, as for 0 x 0.
        {1.0f, {640, 0}, 0, 58, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width) + " x " + std::to_string(c.picture.height));
        auto settings = OVGlobalSettings::settings();
        settings->setSubtitleScaleAdjustment(c.scale);
        settings->setSubtitleColor(c.color);
        settings->save();
        media_test::Video v;
        media_test::Video::set(v.video, kOVPropertyWidth, OVValue(int(c.picture.width)));
        media_test::Video::set(v.video, kOVPropertyHeight, OVValue(int(c.picture.height)));
        auto r = std::make_shared<OVPlayerItem>();
        r->setItem(v.item);
        player->updateSubtitleStyleForItem(r);
        auto style = OVAVPlayer::subtitleStyleForCurrentItem();
        ASSERT_TRUE(style);
        EXPECT_EQ(style->relativeFontSize, c.fontSize);
        EXPECT_EQ(style->foregroundARGB, c.argb);
        EXPECT_EQ(style->backgroundARGB, 0u);
        EXPECT_EQ(style->characterBackgroundARGB, 0u);
        EXPECT_EQ(style->edgeStyle, "uniform");
    }

    // A converted stream's platform item draws with it; a file's does not.
    for (int32_t type : {3, 1}) {
        auto a = record("A", type == 3 ? "HLS/Clip A/index.m3u8" : "Movies/Clip A.mp4", type);
        player->addItem(a);
        ASSERT_TRUE(current(a));
        player->updateSubtitleStyleForItem(a);
        EXPECT_EQ(a->playerItem()->textStyleRules().size(), type == 3 ? 1u : 0u) << type;
        player->stop();
    }

    // Without soft subtitles on the device nothing is styled.
    OVAVPlayer::resetSubtitleStyleForTesting();
    auto profile = ui::DeviceProfile::current();
    profile.systemVersion = "5.1";
    ui::DeviceProfile::setCurrent(profile);
    OVAppInfo::resetForTesting();
    player->updateSubtitleStyleForItem(std::make_shared<OVPlayerItem>());
    EXPECT_FALSE(OVAVPlayer::subtitleStyleForCurrentItem());
    OVAppInfo::resetForTesting();
}

TEST_F(AVPlayerTest, ThePlayersOwnSubtitlesPassTheFixOnDevicesWithSoftSubtitles)
{
    // Clip A carries its German cues as 3GPP timed text; the first shows from 1 s to 3 s.
    for (bool soft : {true, false}) {
        SCOPED_TRACE(soft);
        if (!soft) {
            OVPlayerSubtitleFix::resetForTesting();
            auto profile = ui::DeviceProfile::current();
            profile.systemVersion = "5.1";
            ui::DeviceProfile::setCurrent(profile);
            OVAppInfo::resetForTesting();
            player->stop();
            player = TestPlayer::make();  // a device without soft subtitles installs nothing
            player->setDataSource(recorder);
        }
        auto a = record("A", "Movies/Clip A.mp4", 1);
        player->addItem(a);
        player->start();
        ASSERT_TRUE(current(a));
        auto item = a->playerItem();
        auto legible = item->mediaSelectionGroupForMediaCharacteristic(av::kMediaCharacteristicLegible);
        ASSERT_TRUE(legible);
        item->selectMediaOption(legible->options[0], *legible);
        ASSERT_TRUE(playUntil([&] { return player->currentTime() >= 2.0f; }, 5));
        player->setPaused(true);
        EXPECT_FALSE(item->subtitleSampleAtTime(av::Time::withSeconds(3.5, 600)));
        auto sample = item->subtitleSampleAtTime(av::Time::withSeconds(2.0, 600));
        ASSERT_TRUE(sample);
        ASSERT_EQ(sample->content.size(), 1u);
        EXPECT_EQ(sample->content[0].string(), "Guten Tag");
        EXPECT_EQ(sample->format, soft ? av::kSubtitleFormatWebVTT : av::kSubtitleFormat3GPPText);
        EXPECT_EQ(sample->obeySubtitleFormatting, soft);
        EXPECT_EQ(sample->content[0].attributesAt(0).count(kOVTextMarkupForegroundColorARGB), soft ? 1u : 0u);
        player->stop();
    }
    OVAppInfo::resetForTesting();
}

TEST(OVPlayerSubtitleFix, BlankCuesAreDroppedAndTimedTextTakesTheAppStyle)
{
    OVAVPlayer::resetSubtitleStyleForTesting();
    auto settings = OVGlobalSettings::settings();
    settings->setSubtitleColor(1);
    settings->save();
    media_test::Video v;
    auto r = std::make_shared<OVPlayerItem>();
    r->setItem(v.item);
    OVAVPlayer::make()->updateSubtitleStyleForItem(r);

    auto styled = [](const char* text) {
        gfx::AttributedString s;
        s.append(text, {{gfx::kBackgroundColorAttributeName, std::any(1)}});
        return s;
    };
    // A cue of nothing but white space and line ends is never shown.
    EXPECT_FALSE(OVPlayerSubtitleFix::updateSubtitle({{styled(" \n\t ")}, kOVSubtitleFormat3GPPText, false}));
    EXPECT_FALSE(OVPlayerSubtitleFix::updateSubtitle({{styled("\r\n")}, kOVSubtitleFormatWebVTT, false}));

    // Timed text: plain text in the app's style, shown as WebVTT with its formatting obeyed.
    auto out = OVPlayerSubtitleFix::updateSubtitle({{styled("Hallo"), styled("  ")}, kOVSubtitleFormat3GPPText, false});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->content.size(), 1u);
    EXPECT_EQ(out->content[0].string(), "Hallo");
    EXPECT_EQ(out->format, kOVSubtitleFormatWebVTT);
    EXPECT_TRUE(out->obeySubtitleFormatting);
    const auto& attrs = out->content[0].attributesAt(0);
    EXPECT_FALSE(attrs.count(gfx::kBackgroundColorAttributeName));
    EXPECT_EQ(std::any_cast<fnd::Value>(attrs.at(kOVTextMarkupForegroundColorARGB)).asUInt(), 0xFFFFFF33u);
    EXPECT_EQ(std::any_cast<fnd::Value>(attrs.at(kOVTextMarkupRelativeFontSize)).asDouble(), 103.0);
    EXPECT_EQ(std::any_cast<fnd::Value>(attrs.at(kOVTextMarkupBackgroundColorARGB)).asUInt(), 0u);

    // Other formats keep their attributes; a cue with its own layout passes untouched.
    gfx::AttributedString laidOut("  ", {{kOVSubtitleSuggestLayoutAttribute, std::any(true)}});
    out = OVPlayerSubtitleFix::updateSubtitle({{styled("Hi"), laidOut}, kOVSubtitleFormatWebVTT, false});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->content.size(), 2u);
    EXPECT_TRUE(out->content[0].attributesAt(0).count(gfx::kBackgroundColorAttributeName));
    EXPECT_EQ(out->content[1].string(), "  ");
    EXPECT_EQ(out->format, kOVSubtitleFormatWebVTT);
    EXPECT_FALSE(out->obeySubtitleFormatting);
}

}  // namespace
