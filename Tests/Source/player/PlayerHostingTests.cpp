// The player screen hosting settings: the phone's side panel over a dark blur (frames through
// its spring, the taps that close it, the lock and the unturned screen while it shows), the
// tablet's popovers (the controls that pass through, one replacing another, dismissal), the
// panes' restart requests and the conversion-change decision, pushed panes on the phone's stack,
// and the rotation lock of an open pane. Headless, on the manual clock, with synthetic touches.

#include "Tests/Source/player/DetailScreenFixture.h"

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/VolumeView.h"
#include "Platform/UI/BlurView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/Window.h"
#include "Source/browse/OVDownloadController.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/browse/OVDownloadPopoverController.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPlaybackInitRequest.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVValue.h"
#include "Source/player/OVVideoControllsControllerSimpleTransition.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"
#include "Source/player/OVVideoDetailInitialMenuControllerWrapper.h"
#include "Source/player/OVVideoOverlayButton.h"
#include "Source/ui-framework/OVPopoverViewControllerAdapter.h"
#include "Source/ui-framework/OVViewStack.h"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <optional>

namespace {

using namespace detail_screen_testing;

using Pane = StandInPane;

// What the options popover shows until its own controller exists.
class OptionsStandIn : public OVViewController {
public:
    const char* className() const override { return OVVideoDetailController::kOptionsControllerClassName; }
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480})); }
};

class PlayerHosting : public DetailScreen {
protected:
    void TearDown() override
    {
        OVVideoDetailController::setOptionsControllerMaker({});
        DetailScreen::TearDown();
    }
    // The screen shown for a clip, waiting for the tap to play.
    void openShown(const ScreenSpec& spec, bool hosted)
    {
        if (hosted) makeHosted(spec);
        else make(spec);
        clip = video("v-a", "Clip A", "Movies/Clip A.mp4");
        select(clip, folder({clip}), nullptr, false, false);
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
    }
    uint32_t policy() const { return rootUI ? rootUI->orientationPolicy() : 0; }
    gfx::Rect shownFrame(const ui::View& v) const
    {
        auto shown = v.layer()->presentation();
        return shown ? shown->frame() : v.frame();
    }

    std::shared_ptr<Orvane_OVItem> clip;
};

// --- the phone's settings overlay -------------------------------------------------------------------------

TEST_F(PlayerHosting, TheSidePanelSlidesInWithItsSpringAndOnlyATapMoreThan20PtLeftOfItClosesIt)
{
    openShown(ScreenSpec::phoneLandscape(), true);
    const uint32_t before = policy();
    int doneRuns = 0;
    screen->showSettingsOverlayWithDoneCallback([&] { ++doneRuns; });
    auto overlay = screen->settingsOverlayContainer();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->frame(), (gfx::Rect{0, 0, 568, 320}));
    EXPECT_EQ(overlay->superview(), screen->view());
    // The menu's stack leaves the player's container for the panel, over a dark blur.
    ASSERT_EQ(overlay->subviews().size(), 2u);
    auto blur = std::dynamic_pointer_cast<ui::BlurView>(overlay->subviews()[0]);
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->effectStyle(), ui::BlurView::EffectStyle::Dark);
    EXPECT_EQ(overlay->subviews()[1], screen->viewStack());
    EXPECT_TRUE(screen->playerLocked());
    EXPECT_EQ(policy(), uint32_t(OVOrientationPolicyHoldCurrent));

    // Through the 0.4 s spring from just beyond the right edge to x = 568 - 320.
    EXPECT_EQ(screen->viewStack()->frame(), (gfx::Rect{248, 0, 320, 320}));
    frames(0.1);
    const double early = shownFrame(*screen->viewStack()).origin.x;
    EXPECT_GT(early, 248.5);
    EXPECT_LT(early, 567.5);
    EXPECT_NEAR(shownFrame(*blur).origin.x, early, 0.5);
    frames(0.4);
    EXPECT_EQ(shownFrame(*screen->viewStack()), (gfx::Rect{248, 0, 320, 320}));
    // The panel's dark blur along the right edge (a dark grey), the black video to its left.
    const auto panel = pixel(540, 300), video = pixel(100, 300);
    EXPECT_GT(int(panel.r), 10);
    EXPECT_LT(int(panel.r), 60);
    EXPECT_TRUE(testing_support::pixelNear(video, testing_support::pixelOf(gfx::Color(0, 0, 0, 1)), 4));
    keep("player-phone-side-panel.png");

    // 19 pt left of the panel: nothing; 21 pt: the overlay closes, done runs once.
    input().tap({248 - 19, 160});
    pump(0.5);
    EXPECT_EQ(screen->settingsOverlayContainer(), overlay);
    EXPECT_EQ(doneRuns, 0);
    input().tap({248 - 21, 160});
    EXPECT_EQ(doneRuns, 1);
    input().tap({100, 160});  // a second tap while it slides out does nothing more
    frames(0.1);
    EXPECT_TRUE(screen->settingsOverlayContainer());
    EXPECT_GT(shownFrame(*overlay).origin.x, 0.5);
    EXPECT_TRUE(screen->playerLocked());
    frames(0.4);
    EXPECT_FALSE(screen->settingsOverlayContainer());
    EXPECT_FALSE(overlay->superview());
    EXPECT_EQ(doneRuns, 1);
    EXPECT_FALSE(screen->playerLocked());
    EXPECT_EQ(policy(), before);
    // The stack is back in the player's container, below the screen's bottom in landscape.
    EXPECT_EQ(screen->viewStack()->superview(), screen->container());
    EXPECT_EQ(screen->viewStack()->frame().origin.y, 320);
}

TEST_F(PlayerHosting, WhileTheSidePanelShowsLayoutPassesLeaveThePlayerAlone)
{
    openShown(ScreenSpec::phoneLandscape(), false);
    screen->showSettingsOverlayWithDoneCallback({});
    frames(0.5);
    const gfx::Rect content = screen->contentView()->frame();
    screen->view()->setNeedsLayout();
    screen->view()->layoutIfNeeded();
    EXPECT_EQ(screen->viewStack()->frame(), (gfx::Rect{248, 0, 320, 320}));
    EXPECT_EQ(screen->contentView()->frame(), content);
    // The overlay stays in front of the video.
    EXPECT_EQ(screen->view()->subviews().back(), screen->settingsOverlayContainer());
}

TEST_F(PlayerHosting, TheOverlaysButtonsOpenTheSidePanelOnAPhoneAndTheDownloadPopoverOnATablet)
{
    // A phone in landscape: the settings button of the waiting screen slides the panel in.
    openShown(ScreenSpec::phoneLandscape(), false);
    auto overlay = screen->overlayController();
    auto settings = overlay->initialSettingsButton();
    ASSERT_TRUE(settings);
    frames(0.5);
    input().tap(centreInWindow(*settings));
    ASSERT_TRUE(screen->settingsOverlayContainer());
    EXPECT_TRUE(overlay->settingsOverlayVisible());
    frames(0.5);
    input().tap({100, 160});
    frames(0.5);
    EXPECT_FALSE(screen->settingsOverlayContainer());
    EXPECT_FALSE(overlay->settingsOverlayVisible()) << "the overlay's done callback ran";
    screen.reset();

    // A tablet and an item on the server: the download button opens the download pane in its popover.
    make(ScreenSpec::tabletLandscape());
    auto remote = Orvane_OVItem::deJSONize(testing_support::parseJson(
        R"({"itemId": "r-1", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Remote"}})"));
    select(remote, folder({remote}), nullptr, false, false);
    ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
    overlay = screen->overlayController();
    auto download = overlay->initialDownloadButton();
    ASSERT_TRUE(download);
    ASSERT_TRUE(ovVisibleInHierarchy(*download));
    frames(0.5);
    input().tap(centreInWindow(*download));
    auto popover = screen->popoverController();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(popoverPane<OVDownloadPopoverController>(popover));
    EXPECT_TRUE(popover->isPassthrough(overlay->initialSettingsButton().get()));
    EXPECT_TRUE(screen->playerLocked());
    // The overlay's hide request closes it as a dismissal.
    frames(0.5);
    overlay->delegate()->videoOverlayControllerRequestPopoverHide(*overlay);
    EXPECT_FALSE(screen->popoverController());
    EXPECT_FALSE(overlay->settingsOverlayVisible());
    EXPECT_FALSE(screen->playerLocked());
}

// --- tablet popovers ---------------------------------------------------------------------------------------

TEST_F(PlayerHosting, ThePopoverPassesTheOverlaysVisibleControlsThroughButNotThePlayButton)
{
    openShown(ScreenSpec::tabletLandscape(), false);
    auto overlay = screen->overlayController()->view();
    auto button = std::make_shared<ui::Button>(gfx::Rect{10, 10, 40, 40});
    auto closing = std::make_shared<ui::Button>(gfx::Rect{60, 10, 40, 40});
    closing->setTag(OVVideoDetailController::kPopoverClosingControlTag);
    auto hiddenSwitch = std::make_shared<ui::Switch>(gfx::Rect{110, 10, 50, 30});
    hiddenSwitch->setHidden(true);
    auto bar = std::make_shared<ui::View>(gfx::Rect{0, 700, 1024, 68});
    auto volume = av::VolumeView::make(gfx::Rect{10, 10, 100, 30});
    auto nested = std::make_shared<ui::Button>(gfx::Rect{200, 10, 40, 40});
    overlay->addSubview(button);
    overlay->addSubview(closing);
    overlay->addSubview(hiddenSwitch);
    overlay->addSubview(bar);
    bar->addSubview(volume);
    bar->addSubview(nested);

    screen->showDownloadFromView(button, {});
    ASSERT_TRUE(screen->popoverController());
    // Every control but the play button in tree order, then the volume views.
    const std::vector<std::shared_ptr<ui::View>> all{button, hiddenSwitch, nested, volume};
    auto listed = screen->allPopoverPassthroughViews();
    std::vector<std::shared_ptr<ui::View>> ours;
    for (auto& v : listed)
        if (std::find(all.begin(), all.end(), v) != all.end() || v == closing) ours.push_back(v);
    EXPECT_EQ(ours, all);
    // Only the visible ones pass through; a control that shows later passes once asked again.
    auto popover = screen->popoverController();
    EXPECT_TRUE(popover->isPassthrough(button.get()));
    EXPECT_TRUE(popover->isPassthrough(volume.get()));
    EXPECT_FALSE(popover->isPassthrough(hiddenSwitch.get()));
    EXPECT_FALSE(popover->isPassthrough(closing.get()));
    hiddenSwitch->setHidden(false);
    bar->setAlpha(0);
    screen->updatePopoverPassthroughViews();
    EXPECT_TRUE(popover->isPassthrough(hiddenSwitch.get()));
    EXPECT_FALSE(popover->isPassthrough(volume.get()));
    EXPECT_FALSE(popover->isPassthrough(nested.get()));
    // The download pane in its popover below the button, over the video: the popover's dark panel
    // (#222224) shows between its Download and Convert buttons.
    frames(0.5);
    const gfx::Rect shown = frameInWindow(*popover->popoverView());
    EXPECT_EQ(shown.size, (gfx::Size{320, 360}));
    const auto panel = pixel(shown.origin.x + 160, shown.origin.y + 300);
    EXPECT_NEAR(panel.r, 0x22, 4);
    EXPECT_NEAR(panel.b, 0x24, 4);
    keep("player-tablet-download-popover.png");
}

TEST_F(PlayerHosting, ANewPopoverReplacesTheOpenOneWithoutItsDoneAndDismissalUnlocksAndRunsDone)
{
    openShown(ScreenSpec::tabletLandscape(), false);
    int optionsMade = 0;
    OVVideoDetailController::setOptionsControllerMaker(
        [&](const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVVideoView>& videoView,
            std::weak_ptr<OVVideoDetailSettingsControllerDelegate> delegate) -> std::shared_ptr<OVViewController> {
            ++optionsMade;
            EXPECT_EQ(item, clip);
            EXPECT_EQ(videoView, screen->videoView());
            EXPECT_EQ(delegate.lock().get(), static_cast<OVVideoDetailSettingsControllerDelegate*>(screen.get()));
            return std::make_shared<OptionsStandIn>();
        });
    auto anchor = std::make_shared<ui::View>(gfx::Rect{900, 20, 44, 44});
    screen->overlayController()->view()->addSubview(anchor);
    std::vector<std::string> done;

    screen->showSettingsFromView(anchor, [&] { done.push_back("options"); });
    auto options = screen->popoverController();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->popoverContentSize(), (gfx::Size{320, 480}));
    EXPECT_TRUE(screen->playerLocked());
    // Asking again while it shows does nothing, and its done callback is dropped.
    screen->showSettingsFromView(anchor, [&] { done.push_back("options again"); });
    EXPECT_EQ(optionsMade, 1);
    EXPECT_EQ(screen->popoverController(), options);

    // The download popover replaces it: the options' done never runs, the player stays locked.
    screen->showDownloadFromView(anchor, [&] { done.push_back("download"); });
    auto download = screen->popoverController();
    ASSERT_TRUE(download && download != options);
    EXPECT_FALSE(options->isPopoverVisible());
    EXPECT_EQ(download->popoverContentSize(), (gfx::Size{320, 360}));
    auto content = popoverPane<OVDownloadPopoverController>(download);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->item(), clip);
    EXPECT_EQ(content->popoverController(), download);
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(screen->playerLocked());

    // Another popover's dismissal is none of the screen's business.
    ui::Popover stranger(std::make_shared<ui::ViewController>());
    screen->popoverControllerDidDismissPopover(stranger);
    EXPECT_EQ(screen->popoverController(), download);

    // A tap outside: unlocked, done runs once, the popover is forgotten.
    pump(0.5);
    input().tap({100, 600});
    EXPECT_EQ(done, std::vector<std::string>{"download"});
    EXPECT_FALSE(screen->popoverController());
    EXPECT_TRUE(screen->allPopoverPassthroughViews().empty());
    EXPECT_FALSE(screen->playerLocked());
}

TEST_F(PlayerHosting, AHideRequestClosesThePopoverAtOnceAsADismissal)
{
    openShown(ScreenSpec::tabletLandscape(), false);
    auto anchor = std::make_shared<ui::View>(gfx::Rect{900, 20, 44, 44});
    screen->overlayController()->view()->addSubview(anchor);
    int done = 0;
    screen->showDownloadFromView(anchor, [&] { ++done; });
    auto popover = screen->popoverController();
    ASSERT_TRUE(popover);
    screen->requestPopoverHide();
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_FALSE(screen->popoverController());
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(screen->playerLocked());
    screen->requestPopoverHide();  // nothing open: nothing happens
    EXPECT_EQ(done, 1);
}

// --- the panes' requests ------------------------------------------------------------------------------------

TEST_F(PlayerHosting, TheAspectPaneRestartsAtOnceOtherPanesAFiftiethOfASecondLater)
{
    make(ScreenSpec::tabletLandscape());
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");
    openPlaying(a, folder({a}));
    auto manager = OVPlaybackManager::instance();
    struct Case {
        const char* pane;
        bool atOnce;
    };
    for (const Case& k : {Case{"OVAspectRatioController", true}, Case{"OVAudioSettingsController", false},
                          Case{"OVSubtitleSettingsController", false}, Case{"OVAudioSubtitleSyncController", false}}) {
        SCOPED_TRACE(k.pane);
        auto pane = std::make_shared<Pane>(k.pane);
        pane->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(screen));
        const int32_t before = manager->currentVersion();
        pane->delegate()->settingsControllerRequestPlaybackRestart(*pane);
        if (k.atOnce) {
            EXPECT_GT(manager->currentVersion(), before);
            continue;
        }
        EXPECT_EQ(manager->currentVersion(), before);
        pump(0.04);
        EXPECT_EQ(manager->currentVersion(), before);
        pump(0.02);
        EXPECT_GT(manager->currentVersion(), before);
    }
}

// A subtitle choice made as the clip ends restarts playback from the last position, near the end: the restarted
// playback plays the rest on to the end. The start-position check on the once-a-second tick must not take what
// was played before the tick for a start that overshot (it seeked back and played the end again).
TEST_F(PlayerHosting, ASubtitleChoiceAsTheClipEndsRestartsPlaybackThatPlaysOnToTheEnd)
{
    make(ScreenSpec::tabletLandscape());
    auto a = video("v-a", "Clip A", "Movies/Clip A.mp4");  // 10 s
    openPlaying(a, folder({a}));
    auto player = facade();
    // The clip opens on the engine's own threads, in real time: on a busy machine that may take longer
    // than any number of quick turns of the test's clock.
    ASSERT_TRUE(waitReal([&] {
        auto current = player->currentItem();
        return current && current->playerItem() && current->playerItem()->status() == av::PlayerItemStatus::ReadyToPlay;
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (player->currentTime() < 9.7f && std::chrono::steady_clock::now() < deadline) pump(0.02);
    ASSERT_GE(player->currentTime(), 9.7f);
    auto restarted = restartFromSubtitlesPane();
    ASSERT_TRUE(restarted);
    float last = player->currentTime();
    EXPECT_GT(last, 8.0f) << "resumed near the end";
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        pump(0.05);
        fnd::RunLoop::main().runUntil([] { return false; }, 0.01);
        if (player->currentItem() != restarted) {
            ended = true;
            break;
        }
        const float t = player->currentTime();
        EXPECT_GE(t, last - 0.01f) << "no seek back into what was played";
        last = t;
    }
    EXPECT_TRUE(ended) << "the restarted playback ends";
    EXPECT_GE(last, 9.5f);
}

TEST_F(PlayerHosting, TheAspectPaneRedrawsTheStillWhenNothingPlaysYet)
{
    make(ScreenSpec::tabletLandscape());
    gfx::BitmapContext context(gfx::Size{64, 36}, true, 1);
    cairo_set_source_rgb(context.cairo(), 0.5, 0.5, 0.5);
    cairo_paint(context.cairo());
    clip = video("v-a", "Clip A", "Movies/Clip A.mp4");
    auto info = std::make_shared<OVMediaInfo>();
    info->setProperties(std::make_shared<OVDictionary>());
    (*info->mutableProperties())[kOVPropertySnapshot] = OVValue(OVBuffer::bufferWithData(context.makeImage()->jpegData(0.9), "image/jpeg"));
    clip->setMediaInfo(info);
    select(clip, folder({clip}), nullptr, false, false);
    ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
    const auto still = screen->thumbnailImage();
    ASSERT_TRUE(still);
    screen->videoView()->pauseWithImage(still, {4, 3});
    ASSERT_NEAR(screen->videoView()->videoAspectRatio(), 4.0 / 3, 1e-6);

    auto pane = std::make_shared<Pane>("OVAspectRatioController");
    pane->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(screen));
    const int32_t before = OVPlaybackManager::instance()->currentVersion();
    pane->delegate()->settingsControllerRequestPlaybackRestart(*pane);
    pump(0.1);
    // The restart was declined (the tap to play is pending); the still was made anew and shown
    // with the item's own presentation size (none known here).
    EXPECT_EQ(OVPlaybackManager::instance()->currentVersion(), before);
    EXPECT_FALSE(screen->playing());
    auto redrawn = screen->thumbnailImage();
    ASSERT_TRUE(redrawn);
    EXPECT_NE(redrawn, still);
    EXPECT_EQ(clip->presentationSize(), (gfx::Size{0, 0}));
    EXPECT_TRUE(std::isnan(screen->videoView()->videoAspectRatio()));
}

TEST(PlayerConversionChange, RestartsOnlyWhenTheServerWouldDoSomethingElse)
{
    auto request = [](std::vector<std::string> video, std::optional<std::vector<std::string>> main,
                      std::vector<std::string> alternative) {
        auto r = std::make_shared<OVPlaybackInitRequest>();
        r->videoProfiles = std::move(video);
        r->mainAudioProfiles = std::move(main);
        r->alternativeAudioProfiles = std::move(alternative);
        return r;
    };
    const auto base = request({"h264-720", "h264-1080"}, std::vector<std::string>{"aac"}, {"ac3"});
    struct Case {
        const char* name;
        int32_t type;  // of the playing item: 1 local, 2 direct, 3 converted
        bool directNow;
        std::shared_ptr<OVPlaybackInitRequest> now;
        bool restart;
    };
    const Case cases[] = {
        {"local, would convert", 1, false, request({"x"}, std::nullopt, {}), false},
        {"local, would play directly", 1, true, nullptr, false},
        {"direct stays direct", 2, true, nullptr, false},
        {"direct now converted", 2, false, base, true},
        {"converted now direct", 3, true, nullptr, true},
        {"same profiles reordered and repeated", 3, false, request({"h264-1080", "h264-720", "h264-720"}, std::vector<std::string>{"aac", "aac"}, {"ac3"}), false},
        {"video profile added", 3, false, request({"h264-720", "h264-1080", "hevc"}, std::vector<std::string>{"aac"}, {"ac3"}), true},
        {"main audio changed", 3, false, request({"h264-720", "h264-1080"}, std::vector<std::string>{"mp3"}, {"ac3"}), true},
        {"main audio gone", 3, false, request({"h264-720", "h264-1080"}, std::nullopt, {"ac3"}), true},
        {"alternative audio dropped", 3, false, request({"h264-720", "h264-1080"}, std::vector<std::string>{"aac"}, {}), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(OVVideoDetailController::conversionChangeNeedsRestart(k.type, k.directNow, base.get(), k.now.get()), k.restart);
    }
}

TEST_F(PlayerHosting, APushedPaneComesWrappedWithABackButtonThatPopsTheStack)
{
    openShown(ScreenSpec::phone(), false);
    auto audio = std::make_shared<Pane>();
    auto languages = std::make_shared<Pane>("OVLanguageSettingsController", "Preferred Languages");
    audio->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(screen));
    audio->delegate()->settingsControllerPushController(*audio, languages);
    auto stack = screen->viewStack();
    frames(0.6);  // the push slides in
    ASSERT_EQ(stack->viewControllers().size(), 2u);
    auto wrapper = std::dynamic_pointer_cast<OVVideoDetailInitialMenuControllerWrapper>(stack->topViewController());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->title(), "Preferred Languages");
    EXPECT_EQ(wrapper->wrappedController(), languages);
    // Its back button pops it.
    auto back = wrapper->backButton();
    const gfx::Rect at = frameInWindow(*back);
    ASSERT_GT(at.size.width, 40);
    input().tap({at.origin.x + 30, at.origin.y + at.size.height / 2});
    ASSERT_TRUE(pumpUntil([&] { return stack->viewControllers().size() == 1; }, 1));

    // Pushed again, the pane asking to be popped while it is on top closes it; one below the
    // top is ignored.
    audio->delegate()->settingsControllerPushController(*audio, languages);
    frames(0.6);
    ASSERT_EQ(stack->viewControllers().size(), 2u);
    languages->setDelegate(audio->delegate());
    audio->delegate()->popSettingsController(*audio);
    EXPECT_EQ(stack->viewControllers().size(), 2u);
    languages->delegate()->popSettingsController(*languages);
    ASSERT_TRUE(pumpUntil([&] { return stack->viewControllers().size() == 1; }, 1));
}

TEST_F(PlayerHosting, ATabletHasNoStackToPushOnto)
{
    openShown(ScreenSpec::tabletLandscape(), false);
    auto audio = std::make_shared<Pane>();
    audio->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(screen));
    audio->delegate()->settingsControllerPushController(*audio, std::make_shared<Pane>("OVLanguageSettingsController"));
    audio->delegate()->popSettingsController(*audio);
    EXPECT_FALSE(screen->viewStack());
    EXPECT_EQ(screen->view()->subviews().size(), 2u);
}

// --- the phone menu's rows ------------------------------------------------------------------------------

TEST_F(PlayerHosting, ASelectedRowLeavesThePlayerThePanesRoomButNoMoreThanThePictureAndAtLeast132Pt)
{
    // 320 x 568 in portrait; a selected row's pane takes 300 pt, leaving 268 pt above it.
    struct Case {
        gfx::Size picture;
        double height;
    };
    for (const Case& k : {Case{{1920, 1080}, 180}, Case{{1200, 400}, 132}, Case{{1080, 1920}, 268}, Case{{640, 480}, 240}}) {
        SCOPED_TRACE(::testing::Message() << k.picture.width << "x" << k.picture.height);
        openShown(ScreenSpec::phone(), false);
        screen->videoView()->pauseWithImage(nullptr, k.picture);
        const gfx::Size regular = screen->regularPlayerSize();
        EXPECT_EQ(screen->regularPlayerFrame(), (gfx::Rect{{0, 0}, regular}));
        screen->initialMenuController()->selectControllerItem(std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(screen->audioItem()), false);
        pump(0.1);
        ASSERT_TRUE(screen->playerLocked()) << "the audio row locks the player";
        EXPECT_EQ(screen->regularPlayerFrame(), (gfx::Rect{0, 0, 320, k.height}));
        // The content view follows in the layout pass; the picture keeps its regular height.
        screen->view()->layoutIfNeeded();
        EXPECT_EQ(screen->contentView()->frame(), (gfx::Rect{0, 0, 320, k.height}));
        EXPECT_EQ(screen->viewStack()->frame(), (gfx::Rect{0, k.height, 320, 568 - k.height}));
        screen->initialMenuController()->selectControllerItem(nullptr, false);
        pump(0.1);
        EXPECT_FALSE(screen->playerLocked());
        screen.reset();
    }
}

// With a row selected the player is as tall as the visible picture: a double tap that zooms the picture
// to fill lays the screen out again at once (the player takes the pane's whole room), and the second
// screen, which shows the next item, takes the same zoom.
TEST_F(PlayerHosting, ZoomingWithARowSelectedLaysThePlayerOutAgainAndTheSecondScreenTakesTheZoom)
{
    openShown(ScreenSpec::phone(), false);
    screen->videoView()->pauseWithImage(nullptr, {1920, 1080});
    screen->initialMenuController()->selectControllerItem(
        std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(screen->audioItem()), false);
    pump(0.1);
    screen->view()->layoutIfNeeded();
    ASSERT_EQ(screen->contentView()->frame(), (gfx::Rect{0, 0, 320, 180})) << "fitted: the picture's height";
    ASSERT_TRUE(screen->nextController());
    ASSERT_EQ(screen->nextController()->videoView()->zoom(), 0.0f);

    input().tap({160, 90}, 2);
    ASSERT_TRUE(pumpUntil([&] { return screen->videoView()->zoom() == 1.0f; }, 2)) << "the double tap fills";
    // No layout is asked for here: the zoom's own change laid the screen out.
    EXPECT_EQ(screen->contentView()->frame(), (gfx::Rect{0, 0, 320, 268})) << "filled: the pane's whole room";
    EXPECT_EQ(screen->nextController()->videoView()->zoom(), 1.0f);

    pump(1.0);  // apart from the first: a double tap of its own, not the third and fourth taps of one
    input().tap({160, 90}, 2);
    ASSERT_TRUE(pumpUntil([&] { return screen->videoView()->zoom() == 0.0f; }, 2));
    EXPECT_EQ(screen->contentView()->frame(), (gfx::Rect{0, 0, 320, 180}));
    EXPECT_EQ(screen->nextController()->videoView()->zoom(), 0.0f);
    screen->initialMenuController()->selectControllerItem(nullptr, false);
    pump(0.1);
}

TEST_F(PlayerHosting, TheDownloadRowsPaneClosesByDeselectingTheRowAndTheSidePanelHoldsTheLock)
{
    make(ScreenSpec::phoneLandscape());
    auto remote = Orvane_OVItem::deJSONize(testing_support::parseJson(
        R"({"itemId": "r-1", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Remote"}})"));
    select(remote, folder({remote}), nullptr, false, false);
    ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
    screen->showSettingsOverlayWithDoneCallback({});
    frames(0.5);
    auto menu = screen->initialMenuController();
    const auto row = std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(screen->downloadItem());
    menu->selectControllerItem(row, false);
    pump(0.1);
    ASSERT_EQ(menu->selectedControllerItem(), row);
    // The row's pane is the download pane, told to ask the screen.
    std::shared_ptr<OVDownloadController> pane;
    ovTraverseSubviews(*menu->view(), [&](ui::View& v, bool&) {
        if (auto c = std::dynamic_pointer_cast<OVDownloadController>(ovViewController(v))) pane = c;
    });
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->delegate().get(), static_cast<OVVideoDetailSettingsControllerDelegate*>(screen.get()));
    EXPECT_EQ(pane->item(), remote);
    // Its pop request (after Download or Convert) deselects the row; the panel keeps the lock.
    pane->delegate()->popSettingsController(*pane);
    ASSERT_TRUE(pumpUntil([&] { return !menu->selectedControllerItem(); }, 1));
    EXPECT_TRUE(screen->playerLocked());
    input().tap({100, 160});
    frames(0.5);
    EXPECT_FALSE(screen->settingsOverlayContainer());
    EXPECT_FALSE(screen->playerLocked());
}

TEST_F(PlayerHosting, EachRowOpensItsPaneForTheItemAskingTheScreen)
{
    struct Case {
        const char* row;
        const char* pane;
        bool locks;
    };
    for (const Case& k : {Case{"Audio", "OVAudioSettingsController", true}, Case{"Subtitles", "OVSubtitleSettingsController", true},
                          Case{"Download", "OVDownloadController", true}}) {
        SCOPED_TRACE(k.row);
        make(ScreenSpec::phone());
        auto remote = Orvane_OVItem::deJSONize(testing_support::parseJson(
            R"({"itemId": "r-1", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Remote"}})"));
        select(remote, folder({remote}), nullptr, false, false);
        ASSERT_TRUE(pumpUntil([&] { return screen->currentState() == OVViewController::StateVisible; }, 2));
        const std::string row = k.row;
        auto item = std::static_pointer_cast<OVVideoDetailPhoneMenuControllerItem>(
            row == "Audio" ? screen->audioItem() : row == "Subtitles" ? screen->subtitlesItem() : screen->downloadItem());
        screen->initialMenuController()->selectControllerItem(item, false);
        pump(0.1);
        std::shared_ptr<OVVideoDetailSettingsController> pane;
        ovTraverseSubviews(*screen->initialMenuController()->view(), [&](ui::View& v, bool&) {
            if (auto c = std::dynamic_pointer_cast<OVVideoDetailSettingsController>(ovViewController(v))) pane = c;
        });
        ASSERT_TRUE(pane);
        EXPECT_STREQ(pane->className(), k.pane);
        EXPECT_EQ(pane->delegate().get(), static_cast<OVVideoDetailSettingsControllerDelegate*>(screen.get()));
        EXPECT_EQ(screen->playerLocked(), k.locks);
        screen.reset();
    }
}

// --- rotation ----------------------------------------------------------------------------------------------

TEST_F(PlayerHosting, TurningToPortraitWithAPaneOpenLocksAndBackToLandscapeUnlocksOnceTheTurnIsOver)
{
    openShown(ScreenSpec::phone(), true);
    auto audio = std::make_shared<Pane>();
    audio->setDelegate(std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(screen));
    audio->delegate()->settingsControllerPushController(*audio, std::make_shared<Pane>("OVLanguageSettingsController"));
    frames(0.6);
    ASSERT_FALSE(screen->playerLocked());
    auto turn = [&](ui::DeviceOrientation o) { ui::Device::current()->setOrientation(o); };

    turn(ui::DeviceOrientation::LandscapeLeft);
    frames(0.5);
    ASSERT_EQ(screen->interfaceOrientation(), 3);
    EXPECT_FALSE(screen->playerLocked());
    turn(ui::DeviceOrientation::Portrait);
    EXPECT_TRUE(screen->playerLocked()) << "locked as the turn begins";
    frames(0.5);

    // Back to landscape: still locked during the 0.3 s turn, unlocked after it.
    turn(ui::DeviceOrientation::LandscapeLeft);
    frames(0.2);
    EXPECT_TRUE(screen->playerLocked());
    frames(0.2);
    EXPECT_FALSE(screen->playerLocked());

    // Turned to portrait again before the landscape turn was over: the lock stays.
    turn(ui::DeviceOrientation::Portrait);
    frames(0.5);
    ASSERT_TRUE(screen->playerLocked());
    turn(ui::DeviceOrientation::LandscapeLeft);
    frames(0.1);
    turn(ui::DeviceOrientation::Portrait);
    frames(0.8);
    EXPECT_EQ(screen->interfaceOrientation(), 1);
    EXPECT_TRUE(screen->playerLocked());
}

TEST_F(PlayerHosting, TheOverlaysFullScreenButtonTurnsTheScreen)
{
    openShown(ScreenSpec::phone(), true);
    auto overlay = screen->overlayController();
    ASSERT_TRUE(overlay->fullScreenButton());
    ASSERT_EQ(screen->interfaceOrientation(), 1);
    overlay->fullScreenButtonTapped(overlay->fullScreenButton());
    frames(0.5);
    EXPECT_TRUE(screen->isLandscape());
    EXPECT_TRUE(screen->videoOverlayControllerIsFullScreen(*overlay));
    overlay->fullScreenButtonTapped(overlay->fullScreenButton());
    frames(0.5);
    EXPECT_EQ(screen->interfaceOrientation(), 1);
    EXPECT_FALSE(screen->videoOverlayControllerIsFullScreen(*overlay));
}

// --- the transition objects ----------------------------------------------------------------------------------

TEST_F(PlayerHosting, TheScreenAsATransitionObjectJoinsTheRunningTransitionOnly)
{
    openShown(ScreenSpec::tabletLandscape(), false);
    EXPECT_TRUE(screen->animated());
    EXPECT_TRUE(screen->interactive());
    EXPECT_EQ(screen->animationDuration(), 0.5);
    EXPECT_FALSE(screen->transitionCancelled());
    EXPECT_FALSE(screen->interactiveAnimation());
    // Without a running transition the block is dropped.
    bool ran = false;
    screen->scheduleAnimation([&] { ran = true; });
    pump(0.1);
    EXPECT_FALSE(ran);

    OVVideoControllsControllerSimpleTransition simple;
    EXPECT_FALSE(simple.transitionBetweenTwoVideoOverlayControllers());
    EXPECT_FALSE(simple.interactiveAnimation());
}

}  // namespace
