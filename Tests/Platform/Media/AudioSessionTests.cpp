// The audio session and route model: category and activation, the current route's outputs,
// route-change notices from the session's own thread, wireless routes appearing, and picking a
// route through the controller's hook into a queue player's external playback.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/Media/QueuePlayer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace av;

namespace {

// Collects route-change notices under a lock as they arrive on the session's thread, and lets a
// test wait for a given one by running the main loop. The tests change the shared session, then
// check three things in turn: the current route, the notice, and the queue player, which follows
// the route later on the main loop. The two routes below differ in how they come into use: the
// AirPlay one waits to be picked, while the HDMI one becomes current as soon as it is added.
const Route kLivingRoom{"tv-1", "Living Room", kAudioSessionPortAirPlay};
const Route kCable{"hdmi-1", "HDMI", kAudioSessionPortHDMI};

// One route change as the observer saw it: its reason, the route before the change, and whether
// the observer ran on the main thread.
struct RouteNotice {
    int64_t reason;
    AudioSessionRouteDescription previous;
    bool onMain;
};

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The observer runs on the thread that posts the notice, which is not the main one for a
        // picked route, so it must take the lock before it touches the list.
        token = fnd::NotificationCenter::defaultCenter().observe(
            kAudioSessionRouteChangeNotification, nullptr, [this](const fnd::Notification& n) {
                std::lock_guard lock(mutex);
                // The previous route travels in the notice's context; the cast throws if the
                // context holds another type.
                notices.push_back({n.userInfo[kAudioSessionRouteChangeReasonKey].asInt(),
                                   std::any_cast<AudioSessionRouteDescription>(n.context), fnd::RunLoop::isMainThread()});
            });
    }
    // The observer captures the fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override { fnd::NotificationCenter::defaultCenter().remove(token); }

    // Waits for the `count`-th route notice.
    RouteNotice notice(size_t count)
    {
        // The predicate takes the mutex itself, and std::mutex is not recursive, so the lock for
        // reading the result is taken after this wait and not around it.
        EXPECT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                std::lock_guard lock(mutex);
                return notices.size() >= count;
            },
            5));
        std::lock_guard lock(mutex);
        // Counting starts at 1: notice(2) reads notices[1]. After a timeout the failure is already
        // recorded, and an empty notice keeps the test from reading past the end.
        return notices.size() >= count ? notices[count - 1] : RouteNotice{};
    }

    // Takes the last output of the current route, so the route must have at least one.
    static std::string outputType() { return AudioSession::shared()->currentRoute().outputs.back().portType; }

    std::mutex mutex;
    std::vector<RouteNotice> notices;
    fnd::NotificationCenter::Token token = 0;
};

TEST_F(AudioSessionTest, CategoryActivationAndVolume)
{
    auto session = AudioSession::shared();
    EXPECT_EQ(session->category(), kAudioSessionCategorySoloAmbient);
    EXPECT_TRUE(session->setCategory(kAudioSessionCategoryPlayback));
    EXPECT_EQ(session->category(), kAudioSessionCategoryPlayback);
    // Setting the category is itself reported as a route change, the first notice of this test.
    EXPECT_EQ(notice(1).reason, kAudioSessionRouteChangeReasonCategoryChange);
    fnd::ErrorPtr error;
    // An unknown category is refused with an error, and the category set before it stays in force.
    EXPECT_FALSE(session->setCategory("Loud", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kAudioSessionErrorDomain);
    EXPECT_EQ(session->category(), kAudioSessionCategoryPlayback);
    EXPECT_TRUE(session->setActive(true));
    EXPECT_TRUE(session->isActive());

    std::vector<std::pair<float, float>> volumes;
    session->addObserver(kAudioSessionOutputVolumeKey, [&](fnd::Object*, const fnd::Change& c) {
        volumes.push_back({std::any_cast<float>(c.oldValue), std::any_cast<float>(c.newValue)});
    });
    session->setOutputVolume(0.8f);
    // Values outside 0 to 1 are clamped before they are stored: 3.0 becomes 1.0, and -1.0 becomes
    // 0.0. Each recorded pair therefore starts with the clamped value of the pair before it.
    session->setOutputVolume(3.0f);
    session->setOutputVolume(-1.0f);
    EXPECT_EQ(volumes, (std::vector<std::pair<float, float>>{{0.5f, 0.8f}, {0.8f, 1.0f}, {1.0f, 0.0f}}));
}

TEST_F(AudioSessionTest, PickingAWirelessRoutePassesTheHookAndStartsExternalPlayback)
{
    auto session = AudioSession::shared();
    EXPECT_EQ(session->currentRoute().outputs,
              (std::vector<AudioSessionPortDescription>{{kAudioSessionPortBuiltInSpeaker, "Speaker", kBuiltInRouteID}}));
    EXPECT_FALSE(session->wirelessRoutesAvailable());
    // Counts changes in both directions: 1 once the wireless route is added, 2 once it is removed.
    int availability = 0;
    auto availabilityToken = fnd::NotificationCenter::defaultCenter().observe(
        kWirelessRoutesAvailableDidChangeNotification, nullptr, [&](const fnd::Notification&) { ++availability; });

    session->addRoute(kLivingRoom);
    EXPECT_TRUE(session->wirelessRoutesAvailable());
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return availability == 1; }, 5));
    EXPECT_EQ(session->pickedRoute().routeID, kBuiltInRouteID) << "a wireless route waits to be picked";

    auto player = QueuePlayer::make();
    std::vector<bool> active;
    player->addObserver(kQueuePlayerExternalPlaybackActiveKey, [&](fnd::Object*, const fnd::Change& c) {
        // The session posts from its own thread, but the player reports its change on the main
        // thread, so the vector needs no lock.
        EXPECT_TRUE(fnd::RunLoop::isMainThread());
        active.push_back(std::any_cast<bool>(c.newValue));
    });

    RouteController controller;
    std::vector<std::string> hookSaw;
    RouteController::setWillPickHook([&](RouteController& c, const Route& r) {
        EXPECT_EQ(&c, &controller);
        // The hook runs before the switch: outputType() still gives the speaker here, although the
        // AirPlay route is the one being picked.
        hookSaw.push_back(r.name + (r.isWireless() ? " wireless" : "") + " while on " + outputType());
    });
    // Refused before the hook is called, which is why hookSaw holds a single entry below.
    EXPECT_FALSE(controller.pick({"nowhere", "Nowhere", kAudioSessionPortAirPlay})) << "not in the list";
    ASSERT_TRUE(controller.pick(kLivingRoom));
    EXPECT_EQ(hookSaw, (std::vector<std::string>{"Living Room wireless while on BuiltInSpeaker"}));
    EXPECT_EQ(session->currentRoute().outputs,
              (std::vector<AudioSessionPortDescription>{{kAudioSessionPortAirPlay, "Living Room", "tv-1"}}));
    // The first notice is the pick's own, so adding the wireless route posted no route change.
    auto n = notice(1);
    EXPECT_EQ(n.reason, kAudioSessionRouteChangeReasonOverride);
    EXPECT_FALSE(n.onMain) << "route changes come from the session's own thread";
    EXPECT_EQ(n.previous.outputs.back().portType, kAudioSessionPortBuiltInSpeaker);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return player->isExternalPlaybackActive(); }, 5));

    // Not allowed any more: the picture comes back.
    player->setAllowsExternalPlayback(false);
    // The flag takes effect within the setter, with no turn of the main loop.
    EXPECT_FALSE(player->isExternalPlaybackActive());
    player->setAllowsExternalPlayback(true);
    // The device goes away: back to the speaker.
    session->removeRoute(kLivingRoom.routeID);
    EXPECT_EQ(notice(2).reason, kAudioSessionRouteChangeReasonOldDeviceUnavailable);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !player->isExternalPlaybackActive(); }, 5));
    // In order: the pick, the flag turned off, the flag turned on again while AirPlay was still
    // the route, and the removal of the device.
    EXPECT_EQ(active, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return availability == 2; }, 5));
    fnd::NotificationCenter::defaultCenter().remove(availabilityToken);
}

TEST_F(AudioSessionTest, ExternalPlaybackFollowsTheRouteAndThePlayersFlags)
{
    struct Case {
        Route route;
        bool allows, usesWhileScreen, active;
    };
    const Route speaker{kBuiltInRouteID, "Speaker", kAudioSessionPortBuiltInSpeaker};
    const Route phones{"hp", "Headphones", kAudioSessionPortHeadphones};
    // AirPlay needs just the first flag, HDMI needs both, and headphones or the speaker stay
    // inactive even with both set.
    for (auto& k : std::vector<Case>{{kLivingRoom, true, false, true},
                                     {kLivingRoom, false, true, false},
                                     {kCable, true, false, false},
                                     {kCable, true, true, true},
                                     {kCable, false, true, false},
                                     {phones, true, true, false},
                                     {speaker, true, true, false}}) {
        SCOPED_TRACE(k.route.name + " " + std::to_string(k.allows) + std::to_string(k.usesWhileScreen));
        // Drops the routes of the row before. The session and the player are fetched after the
        // reset so that they belong to the new state.
        AudioSession::resetForTesting();
        auto session = AudioSession::shared();
        auto player = QueuePlayer::make();
        player->setAllowsExternalPlayback(k.allows);
        player->setUsesExternalPlaybackWhileExternalScreenIsActive(k.usesWhileScreen);
        session->addRoute(k.route);
        // Cables are taken at once; a wireless device is picked.
        if (!k.route.isWired()) {
            ASSERT_TRUE(RouteController().pick(k.route));
        }
        EXPECT_EQ(outputType(), k.route.portType);
        // The result is left unchecked because inactive rows are meant to time out: they get 0.2 s
        // in which a wrong activation could show, and the next line decides.
        fnd::RunLoop::main().runUntil([&] { return player->isExternalPlaybackActive(); }, k.active ? 5 : 0.2);
        EXPECT_EQ(player->isExternalPlaybackActive(), k.active);
        // A player made while the route is in use starts in the same state.
        auto later = QueuePlayer::make();
        later->setAllowsExternalPlayback(k.allows);
        later->setUsesExternalPlaybackWhileExternalScreenIsActive(k.usesWhileScreen);
        EXPECT_EQ(later->isExternalPlaybackActive(), k.active);
    }
}

}  // namespace
