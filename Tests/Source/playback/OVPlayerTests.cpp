// The player facade over the real platform wrapper and a cast back end that records what it is
// asked: which back end each call reaches casting and not, which callbacks pass, the switch
// between back ends with the mirrored keys and the restart request, stopping, the idle timer
// while a local file is cast, and observers told on the main thread.

#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVPlayerItem.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioOutput.h"
#include "Platform/UI/Application.h"
#include "Source/media/Orvane_OVItem.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <any>
#include <thread>

namespace {

class FakeCast : public OVCastBackEnd {
public:
    bool isActive = false;
    std::vector<std::string> calls;
    std::shared_ptr<OVPlayerItem> item;
    std::weak_ptr<OVGCPlayerDataSource> dataSource;
    std::weak_ptr<OVGCPlayerDelegate> delegate;
    std::weak_ptr<OVPlayerErrorHandler> errorHandler;

    void setItem(std::shared_ptr<OVPlayerItem> v)
    {
        auto old = item;
        item = std::move(v);
        didChangeValueForKey("currentItem", old, item);
    }

    bool active() const override { return isActive; }
    void setDataSource(std::weak_ptr<OVGCPlayerDataSource> v) override { dataSource = v; }
    void setDelegate(std::weak_ptr<OVGCPlayerDelegate> v) override { delegate = v; }
    void setErrorHandler(std::weak_ptr<OVPlayerErrorHandler> v) override { errorHandler = v; }
    std::shared_ptr<OVPlayerItem> currentItem() const override { return item; }
    std::vector<std::shared_ptr<OVPlayerItem>> queuedItems() const override
    {
        note("queuedItems");
        return {};
    }
    bool buffering() const override { return note("buffering"), true; }
    bool paused() const override { return note("paused"), true; }
    void setPaused(bool) override { note("setPaused"); }
    float duration() const override { return note("duration"), 77.f; }
    float currentTime() const override { return note("currentTime"), 33.f; }
    bool postponePlaybackOfNextItem() const override { return note("postponePlaybackOfNextItem"), true; }
    void setPostponePlaybackOfNextItem(bool) override { note("setPostponePlaybackOfNextItem"); }
    void start() override { note("start"); }
    void advanceToNextItem() override { note("advanceToNextItem"); }
    void addItem(const std::shared_ptr<OVPlayerItem>&) override { note("addItem"); }
    void seekTo(float, std::function<void(bool)> done, bool) override
    {
        note("seekTo");
        done(true);
    }
    std::optional<std::string> routeName() const override { return note("routeName"), std::string("Living Room"); }
    void stop() override { note("stop"); }
    void stopAndNotifyDelegate() override { note("stopAndNotifyDelegate"); }

private:
    void note(const char* what) const { const_cast<FakeCast*>(this)->calls.push_back(what); }
};

class Upward : public OVPlayerDataSource, public OVPlayerDelegate, public OVPlayerErrorHandler {
public:
    std::vector<std::string> log;
    void ovPlayerRequestsNextItem(OVPlayer&) override { log.push_back("next"); }
    void ovPlayerRequestsSkipItem(OVPlayer&) override { log.push_back("skip"); }
    void ovPlayerDidStartPlaybackForItem(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override
    {
        log.push_back("start");
    }
    void ovPlayerDidEndPlaybackForItem(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override
    {
        log.push_back("end");
    }
    void ovPlayerUpdateLastPosition(OVPlayer&, float, const std::shared_ptr<OVPlayerItem>&) override
    {
        log.push_back("position");
    }
    bool ovPlayerItemNeedsSegmentPrepare(OVPlayer&, const std::shared_ptr<OVPlayerItem>&) override
    {
        log.push_back("needs");
        return true;
    }
    void ovPlayerPrepareSegmentAtPosition(OVPlayer&, float, const std::shared_ptr<OVPlayerItem>&,
                                          std::function<void()> done) override
    {
        log.push_back("prepare");
        done();
    }
    void ovPlayerDidStop(OVPlayer&) override { log.push_back("stop"); }
    void ovPlayerUpdateUserInterface(OVPlayer&) override { log.push_back("ui"); }
    void ovPlayerShowControls(OVPlayer&) override { log.push_back("controls"); }
    void ovPlayerRequestsRestart(OVPlayer&) override { log.push_back("restart"); }
    void reportError(const std::string& m, const std::shared_ptr<OVPlayerItem>&, std::function<void()> c) override
    {
        log.push_back("error " + m);
        if (c) c();
    }
};

class PlayerFacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::Clock::installManual();
        player = OVPlayer::make(cast);
        player->setDataSource(upward);
        player->setDelegate(upward);
        player->setErrorHandler(upward);
    }
    void TearDown() override
    {
        player->stop();
        player.reset();
        fnd::RunLoop::main().runUntil([] { return false; }, 0.02);
        fnd::Clock::installSystem();
    }
    // Every change of the mirrored keys as "key=value".
    std::vector<std::string> watch()
    {
        for (const char* key : {"externalPlaybackActive", "currentItem", "playbackRate", "presentationSize"})
            player->addObserver(key, [this, key](fnd::Object*, const fnd::Change& c) {
                std::string v;
                if (auto* b = std::any_cast<bool>(&c.newValue)) v = *b ? "YES" : "NO";
                if (auto* f = std::any_cast<float>(&c.newValue)) v = std::to_string(*f).substr(0, 3);
                if (auto* s = std::any_cast<gfx::Size>(&c.newValue))
                    v = std::to_string(int(s->width)) + "x" + std::to_string(int(s->height));
                if (auto* i = std::any_cast<std::shared_ptr<OVPlayerItem>>(&c.newValue))
                    v = *i == castItem ? "cast item" : (*i ? "other item" : "none");
                changes.push_back(std::string(key) + "=" + v);
            });
        return {};
    }

    std::shared_ptr<FakeCast> cast = std::make_shared<FakeCast>();
    std::shared_ptr<Upward> upward = std::make_shared<Upward>();
    std::shared_ptr<OVPlayer> player;
    std::shared_ptr<OVPlayerItem> castItem = std::make_shared<OVPlayerItem>();
    std::vector<std::string> changes;
};

TEST_F(PlayerFacadeTest, TransportGoesToTheCastBackEndOnlyWhileItIsActive)
{
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    auto item = std::make_shared<OVPlayerItem>();
    std::vector<Case> cases{
        {"queuedItems", [&] { (void)player->queuedItems(); }},
        {"buffering", [&] { (void)player->buffering(); }},
        {"paused", [&] { (void)player->paused(); }},
        {"setPaused", [&] { player->setPaused(true); }},
        {"duration", [&] { (void)player->duration(); }},
        {"currentTime", [&] { (void)player->currentTime(); }},
        {"postponePlaybackOfNextItem", [&] { (void)player->postponePlaybackOfNextItem(); }},
        {"setPostponePlaybackOfNextItem", [&] { player->setPostponePlaybackOfNextItem(true); }},
        {"start", [&] { player->start(); }},
        {"advanceToNextItem", [&] { player->advanceToNextItem(); }},
        {"addItem", [&] { player->addItem(item); }},
        {"seekTo", [&] { player->seekTo(5, nullptr, true); }},
        {"routeName", [&] { (void)player->routeName(); }},
    };
    for (bool casting : {false, true}) {
        cast->isActive = casting;
        for (auto& c : cases) {
            cast->calls.clear();
            c.call();
            EXPECT_EQ(cast->calls, casting ? std::vector<std::string>{c.name} : std::vector<std::string>{})
                << c.name << (casting ? " casting" : " not casting");
        }
        player->stop();
    }
    // Not casting, the platform back end took them: it holds the postponement and the rate.
    cast->isActive = false;
    player->setPostponePlaybackOfNextItem(true);
    EXPECT_TRUE(player->avPlayer()->postponePlaybackOfNextItem());
    player->setPlaybackRate(1.5f);
    EXPECT_FLOAT_EQ(player->avPlayer()->playbackRate(), 1.5f);

    // Casting: the receiver's answers, the trick modes off, and no rate reaches the cast back end.
    cast->isActive = true;
    EXPECT_FLOAT_EQ(player->duration(), 77.f);
    EXPECT_EQ(player->routeName(), std::optional<std::string>("Living Room"));
    EXPECT_FALSE(player->supportsTrickMode());
    EXPECT_TRUE(player->canSeekDuringScrubbing());
    EXPECT_FALSE(player->externalPlaybackThroughHDMI());
    player->beginTrickModeWithSpeed(0, 2);
    player->stepByFrames(3);
    EXPECT_FALSE(player->trickModeActive());
    EXPECT_FALSE(player->avPlayer()->trickModeActive());
    EXPECT_FALSE(player->canStepByFrames());
    std::optional<bool> finished;
    player->seekTo(3, [&](bool f) { finished = f; }, false);
    EXPECT_EQ(finished, std::optional<bool>(true));  // the back end's flag reaches the caller's handler
    cast->isActive = false;
    EXPECT_TRUE(player->supportsTrickMode());
}

TEST_F(PlayerFacadeTest, OnlyTheActiveBackEndsCallbacksPass)
{
    auto& av = *player->avPlayer();
    auto item = std::make_shared<OVPlayerItem>();
    struct Case {
        const char* expected;
        bool fromCast;
        std::function<void()> call;
        // Ends pass from either back end: an item's end gives back what the server keeps for it, and
        // the back end left at a switch ends its items after the switch.
        bool always = false;
    };
    int doneRuns = 0;
    std::vector<Case> cases{
        {"next", false, [&] { player->ovAVPlayerRequestsNextItem(av); }},
        {"start", false, [&] { player->ovAVPlayerDidStartPlaybackForItem(av, item); }},
        {"end", false, [&] { player->ovAVPlayerDidEndPlaybackForItem(av, item); }, true},
        {"position", false, [&] { player->ovAVPlayerUpdateLastPosition(av, 3, item); }},
        {"needs", false, [&] { (void)player->ovAVPlayerItemNeedsSegmentPrepare(av, item); }},
        {"prepare", false, [&] { player->ovAVPlayerPrepareSegmentAtPosition(av, 3, item, [&] { ++doneRuns; }); }},
        {"stop", false, [&] { player->ovAVPlayerDidStop(av); }},
        {"stop", false, [&] { player->ovAVPlayerDelegateDidStop(av); }},
        {"ui", false, [&] { player->ovAVPlayerDelegateUpdateUserInterface(av); }},
        {"controls", false, [&] { player->ovAVPlayerDelegateShowControls(av); }},
        {"next", true, [&] { player->ovGCPlayerRequestsNextItem(*cast); }},
        {"skip", true, [&] { player->ovGCPlayerRequestsSkipItem(*cast); }},
        {"start", true, [&] { player->ovGCPlayerDidStartPlaybackForItem(*cast, item); }},
        {"end", true, [&] { player->ovGCPlayerDidEndPlaybackForItem(*cast, item); }, true},
        {"position", true, [&] { player->ovGCPlayerUpdateLastPosition(*cast, 3, item); }},
        {"stop", true, [&] { player->ovGCPlayerDidStop(*cast); }},
        {"stop", true, [&] { player->ovGCPlayerDelegateDidStop(*cast); }},
        {"ui", true, [&] { player->ovGCPlayerUpdateUserInterface(*cast); }},
        {"restart", true, [&] { player->ovGCPlayerRequestsRestart(*cast); }},
    };
    for (bool casting : {false, true}) {
        cast->isActive = casting;
        for (size_t i = 0; i < cases.size(); ++i) {
            upward->log.clear();
            cases[i].call();
            bool passes = cases[i].always || cases[i].fromCast == casting;
            EXPECT_EQ(upward->log, passes ? std::vector<std::string>{cases[i].expected} : std::vector<std::string>{})
                << "case " << i << (casting ? " casting" : " not casting");
        }
        // Errors pass from either back end, whichever is active.
        upward->log.clear();
        player->reportError("bad", item, nullptr);
        EXPECT_EQ(upward->log, std::vector<std::string>{"error bad"});
    }
    // The platform back end's preparation is swallowed while casting: its done block never ran
    // then, and ran once when it passed.
    EXPECT_EQ(doneRuns, 1);
    cast->isActive = true;
    EXPECT_FALSE(player->ovAVPlayerItemNeedsSegmentPrepare(av, item));
}

TEST_F(PlayerFacadeTest, SwitchingMirrorsTheActiveBackEndAndAsksForARestart)
{
    watch();
    player->avPlayer()->setPlaybackRate(1.5f);
    EXPECT_FLOAT_EQ(player->playbackRate(), 1.5f);  // the platform rate is mirrored
    changes.clear();
    upward->log.clear();

    // Nothing changes while `active` stays the same.
    player->ovGoogleCastStateDidChange(nullptr);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(upward->log.empty());

    cast->item = castItem;
    cast->isActive = true;
    player->ovGoogleCastStateDidChange(nullptr);
    EXPECT_EQ(changes, (std::vector<std::string>{"externalPlaybackActive=YES", "playbackRate=1.0",
                                                 "currentItem=cast item", "presentationSize=0x0"}));
    EXPECT_EQ(upward->log, std::vector<std::string>{"restart"});
    EXPECT_EQ(player->currentItem(), castItem);
    // The same notice again: no change, no restart.
    changes.clear();
    upward->log.clear();
    player->ovGoogleCastStateDidChange(nullptr);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(upward->log.empty());

    // While casting, the platform back end's rate changes stay with it.
    player->avPlayer()->setPlaybackRate(0.5f);
    EXPECT_FLOAT_EQ(player->playbackRate(), 1.0f);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(upward->log.empty());  // the wrapper's own interface update is dropped while casting

    cast->isActive = false;
    player->ovGoogleCastStateDidChange(nullptr);
    EXPECT_EQ(changes, (std::vector<std::string>{"playbackRate=0.5", "externalPlaybackActive=NO",
                                                 "currentItem=none", "presentationSize=0x0"}));
    EXPECT_EQ(upward->log, std::vector<std::string>{"restart"});
    EXPECT_FLOAT_EQ(player->playbackRate(), 0.5f);
    EXPECT_FALSE(player->externalPlaybackActive());
    EXPECT_EQ(player->currentItem(), nullptr);
}

TEST_F(PlayerFacadeTest, AFacadeMadeWhileCastingStartsOnTheCastSide)
{
    auto casting = std::make_shared<FakeCast>();
    casting->isActive = true;
    auto p = OVPlayer::make(casting);
    EXPECT_TRUE(p->externalPlaybackActive());
    EXPECT_FLOAT_EQ(p->playbackRate(), 1.0f);
    p->stop();
}

TEST_F(PlayerFacadeTest, StopReachesBothBackEndsWhicheverIsActive)
{
    for (bool casting : {false, true}) {
        cast->isActive = casting;
        upward->log.clear();
        cast->calls.clear();
        player->stopAndNotifyDelegate();
        EXPECT_EQ(cast->calls, std::vector<std::string>{"stopAndNotifyDelegate"});
        // The platform back end stopped too: while not casting its stop reaches the manager and
        // the screen through the facade.
        if (!casting) {
            EXPECT_EQ(upward->log, (std::vector<std::string>{"stop", "stop"}));
        }
        cast->calls.clear();
        player->stop();
        EXPECT_EQ(cast->calls, std::vector<std::string>{"stop"});
    }
}

TEST_F(PlayerFacadeTest, CastingALocalFileKeepsTheDeviceAwakeUntilItsEnd)
{
    auto app = std::make_shared<ui::Application>();
    ui::Application::setShared(app);
    cast->isActive = true;
    auto local = std::make_shared<OVPlayerItem>();
    local->setItem(std::make_shared<Orvane_OVItem>());
    local->item()->setPath(std::string("/tmp/x.mp4"));
    auto server = std::make_shared<OVPlayerItem>();
    server->setItem(std::make_shared<Orvane_OVItem>());

    player->ovGCPlayerDidStartPlaybackForItem(*cast, server);
    EXPECT_FALSE(app->isIdleTimerDisabled());
    EXPECT_EQ(app->idleTimerCalls(), 0);
    player->ovGCPlayerDidStartPlaybackForItem(*cast, local);
    EXPECT_TRUE(app->isIdleTimerDisabled());
    player->ovGCPlayerDidEndPlaybackForItem(*cast, server);
    EXPECT_TRUE(app->isIdleTimerDisabled());
    player->ovGCPlayerDidEndPlaybackForItem(*cast, local);
    EXPECT_FALSE(app->isIdleTimerDisabled());
    ui::Application::setShared(nullptr);
}

TEST_F(PlayerFacadeTest, ObserversAreToldOnTheMainThread)
{
    cast->isActive = true;
    player->ovGoogleCastStateDidChange(nullptr);
    std::vector<bool> onMain;
    player->addObserver("currentItem", [&](fnd::Object*, const fnd::Change&) {
        onMain.push_back(fnd::RunLoop::isMainThread());
    });
    // The cast back end changes its item on a thread of its own.
    std::thread([&] { cast->setItem(castItem); }).join();
    EXPECT_TRUE(onMain.empty());  // handed over, not told on the foreign thread
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !onMain.empty(); }, 5));
    EXPECT_EQ(onMain, std::vector<bool>{true});
    EXPECT_EQ(player->currentItem(), castItem);
    // Not casting, the cast back end's item is not taken over.
    cast->isActive = false;
    player->ovGoogleCastStateDidChange(nullptr);
    cast->setItem(std::make_shared<OVPlayerItem>());
    EXPECT_EQ(player->currentItem(), nullptr);
}

TEST_F(PlayerFacadeTest, PlatformPlaybackReachesTheDataSourceThroughTheFacade)
{
    auto item = std::make_shared<OVPlayerItem>();
    item->setUrl(media_test::mediaFile("Movies/Clip A.mp4"));
    item->setItemType(OVPlayerItem::kItemTypeLocalFile);
    player->start();
    EXPECT_EQ(upward->log, std::vector<std::string>{"next"});
    player->addItem(item);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return player->currentItem() == item; }, 20));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] { return std::count(upward->log.begin(), upward->log.end(), "start") == 1; }, 20));
    EXPECT_EQ(player->currentPlayer(), player->avPlayer()->currentPlayer());
    EXPECT_TRUE(player->currentPlayer());
}

// The picture pane's slow rates reach the platform player whole: at a tenth and at a fifth of the normal
// speed, set on the facade, the playing item's time moves a tenth and a fifth of the clock's time (the
// sound output and the item keep to the program's clock, here the manual one, so a busy machine does
// not change the measure). 0.25, the slowest rate the player once took, is told apart by far.
TEST_F(PlayerFacadeTest, SlowRatesSetOnTheFacadeMoveTheItemAtThatPace)
{
    auto item = std::make_shared<OVPlayerItem>();
    item->setUrl(media_test::mediaFile("Movies/Clip A.mp4"));
    item->setItemType(OVPlayerItem::kItemTypeLocalFile);
    player->start();
    player->addItem(item);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] { return std::count(upward->log.begin(), upward->log.end(), "start") == 1; }, 20));
    auto platform = item->playerItem();
    ASSERT_TRUE(platform);
    auto& clock = *fnd::Clock::manual();
    for (float rate : {0.1f, 0.2f}) {
        player->setPlaybackRate(rate);
        EXPECT_FLOAT_EQ(player->playbackRate(), rate);
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return platform->rate() == double(rate); }, 5))
            << rate << ": the item plays at " << platform->rate();
        const double from = platform->currentTime().seconds();
        // Four seconds of the clock, a tenth at a time, each once the engine has a quarter of a second of
        // sound waiting (however slow a busy machine makes it), so that the sound never runs short.
        auto output = av::AudioOutput::sharedIfChosen();
        ASSERT_TRUE(output);
        const size_t ahead = size_t(output->format().sampleRate / 4);
        constexpr int kSteps = 40;
        for (int i = 0; i < kSteps; ++i) {
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return output->queuedFrames() >= ahead; }, 10)) << i;
            clock.advance(0.1);
        }
        const double moved = platform->currentTime().seconds() - from;
        EXPECT_NEAR(moved / (kSteps * 0.1), rate, 0.015) << rate;
    }
    player->setPlaybackRate(1.0f);
}

}  // namespace
