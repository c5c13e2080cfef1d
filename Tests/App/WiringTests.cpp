// The program's own wiring: what the launch installs reaches the parts that use it.

#include "App/Wiring.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Network/DnsSd.h"
#include "Platform/Network/InterfaceAddresses.h"
#include "Platform/UI/Analytics.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/StatusBar.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Source/core/OVLaunchServices.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/DispatchSource.h"
#include "Platform/Foundation/Interpose.h"
#include "Platform/Media/MediaImports.h"
#include "Platform/Media/PlayerItem.h"
#include "Source/playback/OVGoogleCast.h"
#include "Source/playback/OVImagePruneGuard.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/player/OVScrubbingPreview.h"
#include "Source/player/OVVideoDetailController.h"
#include "Source/player/OVVideoSettingsController.h"
#include "Source/media/OVItemPath.h"
#include "Tests/Platform/Media/MediaTestSupport.h"
#include "Tests/Source/player/PreviewServer.h"
#include "Tests/Peers/CastReceiver/CastReceiver.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVRootUIViewController.h"
#include "Source/ui-framework/OVStatusBarManager.h"

#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testing_support::parseJson;

// A clip as the local media server describes it: H.264 High level 3 (in the server's text forms) with stereo
// 48 kHz AAC in an MP4 file.
std::shared_ptr<Orvane_OVItem> serverClip(const char* profile)
{
    // The profile is spliced between two raw string literals, so it lands in the JSON as it stands
    // and must not hold a quote or a backslash. The other numbers come back in the overview texts
    // below: 1048576 bytes reads as "1 MB" and 10.0 seconds as "00:10".
    auto item = Orvane_OVItem::deJSONize(parseJson(std::string(R"({"itemId": "clip-1", "properties": {"Size": 1048576},
        "mediaInfo": {"properties": {"MimeType": "video/quicktime", "Duration": 10.0, "AverageBitrate": 830000},
        "streams": [{"name": "0", "type": 1, "properties": {"MimeType": "video/x-h264", "CodecDescriptionShort": "H.264",
            "Width": 320, "Height": 180, "Profile": ")") + profile + R"(", "Level": "3", "AverageBitrate": 700000,
            "DataDelay": 0.0}},
          {"name": "1", "type": 2, "properties": {"MimeType": "audio/mpeg", "MpegVersion": 4,
            "CodecDescriptionShort": "AAC", "Channels": 2, "SampleRate": 48000, "DataDelay": 0.0}}]}})"));
    EXPECT_TRUE(item);
    return item;
}

// Runs each test against the hooks that wireLaunchServices installs, with the item services, the
// conversion rules and the status bar manager reset on both sides of it. These are process-wide,
// so a rule value set by one test would otherwise still hold in the next.
class Wiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        Orvane_OVItem::setServices({});
        OVConversionRuleManager::resetInstanceForTesting();
        OVStatusBarManager::resetInstanceForTesting();
        // Wiring comes after the resets. In the other order the cleared item services would wipe
        // out what the launch had just installed.
        wireLaunchServices();
    }
    void TearDown() override
    {
        // The observer is a process-wide hook that outlives the fixture, so it is emptied here
        // along with the other shared state.
        OVRootUIViewController::setInterfaceOrientationObserver({});
        OVStatusBarManager::resetInstanceForTesting();
        Orvane_OVItem::setServices({});
        OVConversionRuleManager::resetInstanceForTesting();
    }
};

// The check mark behind a track comes from the conversion rules, which the item can reach only
// through its installed services. The same item is described before and after a rule changes, so
// the text has to follow the rule's current value.
TEST_F(Wiring, OverviewMarksTheTracksTheConversionRulesKeep)
{
    auto item = serverClip("high");
    // The audio rule keeps audio only for direct streaming by default: only the video is marked.
    EXPECT_EQ(item->itemOverviewAttributedStringWithFontSize(13).string(),
              "Size 1 MB, Duration 00:10\nVideo 320\u00d7180, H.264 \u2713\nAudio Stereo AAC");

    auto rules = OVConversionRuleManager::instance();
    // The rule is looked up by the MIME type that the clip's second stream carries.
    auto audioRule = rules->ruleForMimeType("audio/mpeg");
    // setValue takes one of the rule's own value objects, so the loop searches for the one with
    // the id "keep". If the rule had no such value, nothing would be set and the next expectation
    // would fail on the missing audio mark.
    for (const auto& value : audioRule->possibleValues())
        if (value->valueId() == "keep") rules->setValue(value, audioRule);
    EXPECT_EQ(item->itemOverviewAttributedStringWithFontSize(13).string(),
              "Size 1 MB, Duration 00:10\nVideo 320\u00d7180, H.264 \u2713\nAudio Stereo AAC \u2713");

    // A profile the device cannot decode loses its mark.
    EXPECT_EQ(serverClip("high-10")->itemOverviewAttributedStringWithFontSize(13).string(),
              "Size 1 MB, Duration 00:10\nVideo 320\u00d7180, H.264\nAudio Stereo AAC \u2713");
}

// Follows one connection from discovery to disconnect. The clip and its rule stay the same
// throughout, so a change in isDirectlySupported can come only from the cast state.
TEST_F(Wiring, CastingGoesThroughTheCastPlayerAndCountsAgainstDirectPlay)
{
    // The device profile names the Wi-Fi interface; the launch hands it to the address list.
    ui::DeviceProfile profile = ui::DeviceProfile::current();
    profile.wifiInterface = "lo";
    ui::DeviceProfile::setCurrent(profile);
    net::DnsSd::resetForTesting();
    OVGoogleCast::resetInstanceForTesting();
    OVPlaybackManager::resetInstanceForTesting();
    // SetUp has already wired the services with the earlier profile. Wiring again is what carries
    // the changed interface name to the address list.
    wireLaunchServices();
    EXPECT_EQ(net::InterfaceAddresses::wifiInterface(), "lo");
    EXPECT_EQ(OVGoogleCast::getIPAddress(), "127.0.0.1");

    // The program's player facade has the cast player behind it.
    auto facade = OVPlaybackManager::instance()->player();
    // This is an assertion because the next line dereferences the cast player.
    ASSERT_TRUE(facade->gcPlayer());
    EXPECT_STREQ(facade->gcPlayer()->className(), "OVGCPlayer");

    auto rules = OVConversionRuleManager::instance();
    // Direct play has to be switched on first; otherwise the later false result would not show
    // that casting caused it.
    auto direct = rules->ruleForMimeType("mpeg4-direct");
    for (const auto& value : direct->possibleValues())
        if (value->valueId() == "yes") rules->setValue(value, direct);
    auto item = serverClip("high");
    EXPECT_TRUE(rules->isDirectlySupported(item, 0));

    // Connected to a receiver: streams are not played directly any more, and the facade casts.
    peers::CastReceiver receiver;
    receiver.announce();
    auto cast = OVGoogleCast::instance();
    // Discovery finishes on the main run loop, so the test has to run that loop while it waits.
    // The assertion also guards front(), which must not be called on an empty list.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !cast->devices().empty(); }, 10));
    cast->connectToDevice(cast->devices().front());
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return cast->currentState() == OVGoogleCast::kStateConnected; }, 10));
    EXPECT_FALSE(rules->isDirectlySupported(item, 0));
    EXPECT_TRUE(facade->externalPlaybackActive());
    EXPECT_EQ(facade->routeName(), "Test Receiver 1");
    cast->disconnect();
    // Checked straight after disconnect without running the loop: direct play returns and the
    // facade stops casting at once.
    EXPECT_TRUE(rules->isDirectlySupported(item, 0));
    EXPECT_FALSE(facade->externalPlaybackActive());

    // The playback manager and the cast singleton go while the receiver is still up, and the
    // receiver stops last.
    OVPlaybackManager::resetInstanceForTesting();
    OVGoogleCast::resetInstanceForTesting();
    receiver.stop();
    // The fixture's TearDown does not touch the interface name, so the test undoes its own change.
    net::InterfaceAddresses::setWifiInterface("");
}

// Drives a real window and root controller. The orientation travels from the device through the
// root controller's observer to the status bar manager, which the test never informs itself.
TEST_F(Wiring, TheStatusBarFollowsTheOrientationsTheRootControllerReports)
{
    ui::DeviceProfile::setCurrent(ui::DeviceProfile::phone());
    auto& clock = fnd::Clock::installManual();
    // Time is moved first and pending work run afterwards, so that work falling due within the
    // step is carried out by the same call.
    auto pump = [&](double seconds) {
        clock.advance(seconds);
        fnd::RunLoop::main().runPending();
    };
    auto root = std::make_shared<OVRootUIViewController>();
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(root);
    window->makeKeyAndVisible();  // the root appears and reports portrait
    pump(1);
    auto policy = OVStatusBarManager::instance();
    // Orientations are plain numbers here: 1 for the portrait the root reports on appearing, and 3
    // after the device turns to LandscapeLeft.
    EXPECT_EQ(policy->currentOrientation(), 1);
    EXPECT_FALSE(ui::StatusBar::shared().isHidden());
    EXPECT_EQ(policy->statusBarHeight(), 20);

    // Turning the phone begins a rotation, which hides the bar with a fade.
    ui::Device::current()->setOrientation(ui::DeviceOrientation::LandscapeLeft);
    // These checks come before the next pump, so the report must arrive within setOrientation
    // itself. They also catch the opacity animation before the clock moves on.
    EXPECT_EQ(policy->currentOrientation(), 3);
    EXPECT_TRUE(ui::StatusBar::shared().isHidden());
    EXPECT_TRUE(ui::StatusBar::shared().view()->layer()->animationForKey("opacity"));
    // A hidden bar takes no height: 20 becomes 0, and returns to 20 once the phone is upright
    // again.
    EXPECT_EQ(policy->statusBarHeight(), 0);
    pump(1);

    ui::Device::current()->setOrientation(ui::DeviceOrientation::Portrait);
    EXPECT_FALSE(ui::StatusBar::shared().isHidden());
    EXPECT_EQ(policy->statusBarHeight(), 20);
    pump(1);
    window->setRootViewController(nullptr);
}

// Calls the launch step twice, first without the key in the environment and then with it. Crash
// reporting is on after the first call, while the sink itself starts only on the second.
TEST_F(Wiring, TheLaunchStartsTheAnalyticsSinkWithTheKeyFromTheEnvironmentOnly)
{
    auto& analytics = ui::Analytics::shared();
    // The sink is shared by the process, so it is reset first to make the start count below begin
    // afresh.
    analytics.resetForTesting();
    ::unsetenv("OV_ANALYTICS_KEY");
    OVLaunchServices::shared().startAnalytics();
    EXPECT_TRUE(analytics.crashReportingEnabled());
    EXPECT_FALSE(analytics.isStarted());

    ::setenv("OV_ANALYTICS_KEY", "K0K1K2K3K4K5K6K7K8K9", 1);
    OVLaunchServices::shared().startAnalytics();
    ::unsetenv("OV_ANALYTICS_KEY");
    EXPECT_TRUE(analytics.isStarted());
    // A count of 1 after two calls shows that the call without a key did not count as a start.
    EXPECT_EQ(analytics.startCount(), 1);
    analytics.logEvent("feedback.show");
    // Logged events end up in the presentation registry, which is shared as well and is therefore
    // reset at the end of the test.
    EXPECT_EQ(ui::PresentationRegistry::shared().analyticsEvents().back(), "feedback.show");
    analytics.resetForTesting();
    ui::PresentationRegistry::shared().reset();
}

TEST_F(Wiring, TheProgramEntryInstallsTheImagePruneGuardInFrontOfTheMediaLibrarysSources)
{
    // What main runs: the media library's table, then the launch service.
    av::registerImportTable();
    // The hook must be filled in before it is called, and the fixture's wiring is what fills it.
    ASSERT_TRUE(OVLaunchServices::shared().installImagePruneGuard);
    OVLaunchServices::shared().installImagePruneGuard();
    // The guard keeps the function it displaced. Finding the platform's own function under that
    // name shows that the table was registered before the guard went in front of it.
    EXPECT_EQ(OVOriginalImportedFunction("dispatch_source_create"),
              reinterpret_cast<void*>(&fnd_dispatch_source_create));
    // A source on the prune queue's label, made through the media library's slot, is the guard's.
    auto queue = fnd::DispatchQueue::serial(av::VideoOutput::kPruneQueueLabel);
    // The call goes through the media library's import slot, because a direct call to
    // fnd_dispatch_source_create would bypass the guard. The queue is made with the library's
    // label constant, by which the guard picks out this source.
    fnd_dispatch_source_t s = av::imports::dispatchSourceCreate(FND_DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(OVImagePruneGuardPruneSource(), s);
    // The create call handed the test a reference, which it gives back through the same import
    // table.
    av::imports::dispatchRelease(s);
}

// Plays two local clips while a preview server listens, and counts the STOP messages it receives:
// none while the first clip is current, one after the player moves on.
TEST_F(Wiring, WhenAnItemsPlaybackEndsTheServerIsToldToStopRenderingPreviews)
{
    fnd::Clock::installManual();
    OVPlaybackManager::resetInstanceForTesting();
    OVScrubbingPreview::resetInstanceForTesting();
    {
        preview_test::PreviewServer peer(media_test::mediaDir());
        ASSERT_TRUE(peer.connect());
        // The item is the one the peer's library describes, but its path points to the media file
        // on disk.
        auto downloaded = [&](const char* path) {
            auto item = peer.libraryItem(path);
            item->setPath(media_test::mediaFile(path));
            return item;
        };
        auto first = downloaded("Movies/Clip A.mp4");
        auto second = downloaded("Movies/Nested/Deep Clip.mp4");
        auto manager = OVPlaybackManager::instance();
        auto facade = manager->player();
        // Both items go into the queue, so advanceToNextItem has somewhere to go.
        manager->playItem(first, std::make_shared<OVItemPath>(), {first, second}, false);
        ASSERT_TRUE(peer.waitFor([&] { return facade->currentItem() && facade->currentItem()->item() == first; }, 20));
        EXPECT_TRUE(peer.previews->arrivalsOfType("STOP").empty());

        // The first item's playback ends as the player moves on to the next.
        facade->advanceToNextItem();
        // The count is taken before stop() is called, so this message can come only from the
        // change of item.
        ASSERT_TRUE(peer.waitFor([&] { return peer.previews->arrivalsOfType("STOP").size() == 1; }));
        EXPECT_EQ(peer.previews->arrivalsOfType("STOP")[0].payload, "{\"type\":\"STOP\"}");
        facade->stop();
        // Both singletons are reset inside the block, while the peer they talked to still exists;
        // it is destroyed at the closing brace.
        OVPlaybackManager::resetInstanceForTesting();
        OVScrubbingPreview::resetInstanceForTesting();
    }
    fnd::Clock::installSystem();
}

TEST_F(Wiring, ThePhoneMenusVideoRowOpensThePicturePaneForTheItem)
{
    // The pane is requested by its class name, and the maker returns a general pane. The cast
    // below checks that the name leads to the right class.
    auto maker = OVVideoDetailController::paneMaker("OVVideoSettingsController");
    ASSERT_TRUE(maker);
    auto item = serverClip("High");
    auto pane = std::dynamic_pointer_cast<OVVideoSettingsController>(maker(item));
    ASSERT_TRUE(pane);
    // Compares pointers: the pane must hold the very item it was made for, not an equal copy.
    EXPECT_EQ(pane->item(), item);
}

}  // namespace
