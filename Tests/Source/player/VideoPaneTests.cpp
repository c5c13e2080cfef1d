// The picture pane, headless on the manual clock, on a phone (the pane under the video) and a
// tablet (the pane over the video, as the options popover shows it), with the GL renderer and the
// layer renderer: which rows show for which renderer, item and route; the sliders reaching the
// video view and the GL picture (pixels measured against the shader's arithmetic worked out
// here); "Reset Values"; the speed's text and its one apply half a second after the last release;
// the aspect-ratio gate; the deinterlacing switch saved with a restart asked of the host; reports
// arriving off the main thread; the Video row of the phone screen; a picture of each device.
// Touches go through the platform.

#include "Source/player/OVVideoSettingsController.h"

#include "Platform/Media/PixelBuffer.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/GlLayer.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Switch.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/playback/OVGLVideoOutputViewBase.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/player/OVAspectRatioController.h"
#include "Source/player/OVVideoDetailController.h"
#include "Source/player/OVVideoDetailInitialMenuController.h"
#include "Source/player/OVVideoDetailInitialMenuControllerButtonItem.h"
#include "Source/player/OVVideoView.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/Source/player/SettingsPaneFixture.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/TwoPlanePictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace settings_pane_test;

// A cast back end whose activity the test switches: casting is external playback to the facade.
class SwitchableCast : public OVInactiveCastBackEnd {
public:
    bool active() const override { return on; }
    bool on = false;
};

using testing_support::greyFrame;

// What the shader makes of a grey of `level` (0 to 1): brightness added, contrast about the middle,
// then 2^exposure, clamped and stored in 8 bits.
int expectedLevel(double level, double brightness, double contrast, double exposure)
{
    double v = ((level + brightness) - 0.5) * contrast + 0.5;
    v *= std::exp2(exposure);
    return int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

std::shared_ptr<Orvane_OVItem> serverItem()
{
    // Stored settings outlive a test in the store: every item is new.
    static int made = 0;
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId("video-pane-" + std::to_string(++made));
    return item;
}

class VideoPane : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        OVAppInfo::resetForTesting();
        OVAppInfo::setCurrentServerVersionProvider([this] { return std::optional<double>(serverVersion); });
        OVPlaybackManager::setCastBackEndMaker([this] { return std::static_pointer_cast<OVCastBackEnd>(cast); });
        OVPlaybackManager::resetInstanceForTesting();
        ui::AlertPresenter::shared().reset();
        OVCodecUtil::resetForTesting();
    }
    void TearDown() override
    {
        pane.reset();
        videoView.reset();
        closeWindow();
        pump(2);  // pending delayed applies run out
        if (auto player = OVPlaybackManager::instance()->player()) player->stop();
        OVPlaybackManager::resetInstanceForTesting();
        OVPlaybackManager::setCastBackEndMaker({});
        OVAppInfo::setCurrentServerVersionProvider(nullptr);
        OVAppInfo::resetForTesting();
        ui::AlertPresenter::shared().reset();
        PaneFixture::TearDown();
        OVCodecUtil::resetForTesting();
    }

    // The device of the spec, drawing video with the GL renderer or the layer renderer.
    void useDevice(const ScreenSpec& spec, bool gl)
    {
        useScreen(spec);
        auto profile = ui::DeviceProfile::current();
        profile.machineModel = gl ? (spec.isTablet() ? "iPad4,1" : "iPhone7,2") : "x86_64";
        ui::DeviceProfile::setCurrent(profile);
        ui::Device::resetForTesting();
        OVCodecUtil::resetForTesting();
    }

    static std::shared_ptr<OVPlayer> player() { return OVPlaybackManager::instance()->player(); }

    // The player's picture with the pane beside it: on a phone the video on top and the pane in the
    // menu's place below; on a tablet the video over the whole screen and the pane in a 320 × 480
    // popover over it. The pane made from its interface as the hosts make it.
    void open(const std::shared_ptr<Orvane_OVItem>& item)
    {
        const gfx::Size s = screen().size;
        auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, s.width, s.height});
        root->setBackgroundColor(gfx::Color(0x1c / 255.0, 0x1c / 255.0, 0x1e / 255.0, 1));
        const bool tablet = screen().isTablet();
        videoView = OVVideoView::create(tablet ? root->bounds() : gfx::Rect{0, 0, s.width, 180});
        root->addSubview(videoView);
        auto panel = std::make_shared<ui::View>(tablet ? gfx::Rect{s.width - 340, 60, 320, 480}
                                                       : gfx::Rect{0, 180, s.width, s.height - 180});
        panel->setBackgroundColor(gfx::Color(0.17, 0.17, 0.18, 1));
        root->addSubview(panel);

        pane = OVViewController::controllerFromNib<OVVideoSettingsController>();
        pane->setItem(item);
        pane->setVideoView(videoView);
        showIn(pane, *panel, root);
    }

    // The titles of the rows the table shows, section by section as shown.
    std::vector<std::vector<std::string>> shown()
    {
        auto& table = *pane->tableView();
        table.layoutIfNeeded();
        std::vector<std::vector<std::string>> out;
        for (int64_t section = 0; section < table.numberOfSections(); ++section) {
            out.emplace_back();
            for (int64_t row = 0; row < table.numberOfRowsInSection(section); ++row) {
                auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(table.cellForRow(ui::IndexPath{section, row}));
                out.back().push_back(cell ? cell->titleLabel()->text() : "?");
            }
        }
        return out;
    }
    // Taps the shown row with the title.
    void tapTitled(const std::string& title)
    {
        auto& table = *pane->tableView();
        table.layoutIfNeeded();
        for (int64_t section = 0; section < table.numberOfSections(); ++section)
            for (int64_t row = 0; row < table.numberOfRowsInSection(section); ++row) {
                auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(table.cellForRow(ui::IndexPath{section, row}));
                if (cell && cell->titleLabel()->text() == title) {
                    tapRow(table, ui::IndexPath{section, row});
                    return;
                }
            }
        ADD_FAILURE() << "no row " << title;
    }
    // A drag of the slider's thumb from its place to `to` (0 to 1 of the slider's width).
    void dragSlider(const ui::Slider& slider, double to)
    {
        const gfx::Rect f = frameInWindow(slider);
        const double at = (slider.value() - slider.minimumValue()) / (slider.maximumValue() - slider.minimumValue());
        // The thumb's centre travels the width less one thumb (about 28 pt).
        auto x = [&](double t) { return f.origin.x + 14 + (f.size.width - 28) * t; };
        const double y = f.origin.y + f.size.height / 2;
        input().drag({{x(at), y}, {x(to), y}}, 0.2);
        pump();
    }
    // The plus (right) or minus (left) half of the stepper.
    gfx::Point stepperHalf(bool plus)
    {
        const gfx::Rect f = frameInWindow(*pane->playbackSpeedCell()->stepper());
        return {f.origin.x + f.size.width * (plus ? 0.75 : 0.25), f.origin.y + f.size.height / 2};
    }
    std::string speedText() const { return pane->playbackSpeedCell()->valueLabel()->text(); }
    // The GL renderer of the video view (none with the layer renderer).
    std::shared_ptr<OVGLVideoOutputViewBase> glOutput() const
    {
        return std::dynamic_pointer_cast<OVGLVideoOutputViewBase>(videoView->outputView());
    }
    // The video paused on a 16:9 picture of one grey (luma `y`), drawn before anything else is.
    void showGreyPicture(uint8_t y)
    {
        videoView->pauseWithImage(nullptr, {320, 180});
        videoView->layoutIfNeeded();
        glOutput()->displayPixelBuffer(greyFrame(64, 36, y));
        glOutput()->openGLQueue()->waitUntilAllOperationsAreFinished();
        pump();
    }
    // The middle of the picture as the window shows it, once the renderer has drawn what it was given.
    testing_support::Pixel pictureMiddle()
    {
        glOutput()->openGLQueue()->waitUntilAllOperationsAreFinished();
        pump();
        const gfx::Rect v = frameInWindow(*videoView);
        return pixel(v.origin.x + v.size.width / 2, v.origin.y + v.size.height / 2);
    }

    double serverVersion = 1000;
    std::shared_ptr<SwitchableCast> cast = std::make_shared<SwitchableCast>();
    std::shared_ptr<OVVideoView> videoView;
    std::shared_ptr<OVVideoSettingsController> pane;
};

const std::vector<std::string> kAdjustments = {"Brightness", "Contrast", "Exposure", "Reset Values"};
const std::vector<std::string> kOptions = {"Playback Speed", "Aspect Ratio", "Force Deinterlacing"};

// --- which rows show ----------------------------------------------------------------------------------

TEST_F(VideoPane, TheAdjustmentsShowOnlyWithARendererThatAdjustsAndNoExternalRoute)
{
    for (const ScreenSpec& spec : devices())
        for (bool gl : {true, false}) {
            SCOPED_TRACE(spec.name + (gl ? " GL" : " layer"));
            useDevice(spec, gl);
            cast->on = false;
            player()->ovGoogleCastStateDidChange(nullptr);
            open(serverItem());
            ASSERT_EQ(videoView->supportsAdjustments(), gl);
            if (gl)
                EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{kAdjustments, kOptions}));
            else
                EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{kOptions}));
            EXPECT_EQ(pane->title(), "Video");

            // Casting starts: the adjustments and the speed leave while the pane shows.
            cast->on = true;
            player()->ovGoogleCastStateDidChange(nullptr);
            ASSERT_TRUE(player()->externalPlaybackActive());
            settle();
            EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"Aspect Ratio", "Force Deinterlacing"}}));
            // And come back when it ends.
            cast->on = false;
            player()->ovGoogleCastStateDidChange(nullptr);
            settle();
            if (gl)
                EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{kAdjustments, kOptions}));
            else
                EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{kOptions}));
            disappear(pane);
        }
}

TEST_F(VideoPane, ADownloadedItemHasNoAspectRatioOrDeinterlacingAndCastingLeavesNoRows)
{
    useDevice(ScreenSpec::phone(), true);
    auto item = serverItem();
    item->setPath(testing_support::testHome() + "/clip.mp4");
    ASSERT_TRUE(item->local());
    open(item);
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{kAdjustments, {"Playback Speed"}}));
    cast->on = true;
    player()->ovGoogleCastStateDidChange(nullptr);
    settle();
    for (const auto& section : shown()) EXPECT_TRUE(section.empty()) << "no rows at all";
}

TEST_F(VideoPane, WithoutAVideoViewTheAdjustmentsNeverShow)
{
    useDevice(ScreenSpec::phone(), true);
    open(serverItem());
    disappear(pane);
    pane->setVideoView(nullptr);
    appear(pane);
    settle();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{kOptions}));
}

// --- picture adjustments ------------------------------------------------------------------------------

TEST_F(VideoPane, TheSlidersReachTheVideoViewAndBrightenTheGlPicture)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useDevice(spec, true);
        open(serverItem());
        ASSERT_TRUE(glOutput());
        // A paused picture of one grey: luma 70 is (70 − 16) × 255/219 ≈ 63 of 255.
        showGreyPicture(70);
        auto drawn = [&] { return pictureMiddle(); };
        const double grey = (70 - 16) / 219.0;
        ASSERT_NEAR(drawn().g, expectedLevel(grey, 0, 1, 0), 3);

        const auto& brightness = *pane->brightnessCell()->slider();
        const auto& contrast = *pane->contrastCell()->slider();
        const auto& exposure = *pane->exposureCell()->slider();
        EXPECT_EQ(brightness.minimumValue(), -1);
        EXPECT_EQ(brightness.maximumValue(), 1);
        EXPECT_EQ(contrast.minimumValue(), 0);
        EXPECT_EQ(contrast.maximumValue(), 2);
        EXPECT_EQ(exposure.minimumValue(), -5);
        EXPECT_EQ(exposure.maximumValue(), 5);
        EXPECT_EQ(brightness.value(), 0);
        EXPECT_EQ(contrast.value(), 1);
        EXPECT_EQ(exposure.value(), 0);

        // Brightness up by about a quarter of its range: the picture is brighter at once.
        dragSlider(brightness, 0.75);
        const double b = brightness.value();
        EXPECT_GT(b, 0.3);
        EXPECT_FLOAT_EQ(videoView->brightness(), float(b));
        const auto brighter = drawn();
        EXPECT_NEAR(brighter.g, expectedLevel(grey, b, 1, 0), 3);
        EXPECT_GE(brighter.g, expectedLevel(grey, 0, 1, 0) + 60);
        EXPECT_NEAR(brighter.r, brighter.g, 3) << "still grey";

        // Contrast and exposure down: each acts on the picture too.
        dragSlider(contrast, 0.25);
        const double c = contrast.value();
        EXPECT_LT(c, 0.8);
        EXPECT_FLOAT_EQ(videoView->contrast(), float(c));
        dragSlider(exposure, 0.4);
        const double e = exposure.value();
        EXPECT_LT(e, -0.5);
        EXPECT_FLOAT_EQ(videoView->exposure(), float(e));
        EXPECT_NEAR(drawn().g, expectedLevel(grey, b, c, e), 3);
        EXPECT_EQ(host->restarts, 0) << "adjustments restart nothing";

        // Reset: neutral values on the video view, the sliders following, the first picture again.
        tapTitled("Reset Values");
        EXPECT_EQ(videoView->brightness(), 0);
        EXPECT_EQ(videoView->contrast(), 1);
        EXPECT_EQ(videoView->exposure(), 0);
        EXPECT_EQ(brightness.value(), 0);
        EXPECT_EQ(contrast.value(), 1);
        EXPECT_EQ(exposure.value(), 0);
        EXPECT_NEAR(drawn().g, expectedLevel(grey, 0, 1, 0), 3);
        EXPECT_EQ(host->restarts, 0);
        EXPECT_EQ(pane->tableView()->indexPathForSelectedRow(), std::nullopt);
        disappear(pane);
    }
}

TEST_F(VideoPane, TheAdjustmentsLiveInTheVideoViewAcrossOpenings)
{
    useDevice(ScreenSpec::tabletLandscape(), true);
    open(serverItem());
    dragSlider(*pane->brightnessCell()->slider(), 0.9);
    const double b = pane->brightnessCell()->slider()->value();
    disappear(pane);
    auto kept = videoView;
    auto item = pane->item();
    // A new pane on the same video view shows the values last set.
    pane = OVViewController::controllerFromNib<OVVideoSettingsController>();
    pane->setItem(item);
    pane->setVideoView(kept);
    pane->setDelegate(host);
    pane->view();
    appear(pane);
    EXPECT_DOUBLE_EQ(pane->brightnessCell()->slider()->value(), double(float(b)));
    EXPECT_DOUBLE_EQ(pane->contrastCell()->slider()->value(), 1);
}

// --- playback speed -------------------------------------------------------------------------------------

TEST(VideoPaneText, TheSpeedTextDropsOneTrailingZero)
{
    struct Case {
        double rate;
        const char* text;
    } cases[] = {{1.0, "1.0x"}, {0.5, "0.5x"}, {1.25, "1.25x"}, {2.0, "2.0x"}, {0.1, "0.1x"}, {1.5, "1.5x"},
                 {0.75, "0.75x"}, {1.2000000000000002, "1.2x"}};
    for (const auto& c : cases) EXPECT_EQ(OVVideoSettingsController::playbackRateText(c.rate), c.text) << c.rate;
}

TEST_F(VideoPane, FiveQuickTapsShowAtOnceAndReachThePlayerOnceHalfASecondAfterTheLast)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useDevice(spec, true);
        auto facade = player();
        facade->setPlaybackRate(1.0f);
        open(serverItem());
        EXPECT_EQ(speedText(), "1.0x");
        const auto& stepper = *pane->playbackSpeedCell()->stepper();
        EXPECT_DOUBLE_EQ(stepper.minimumValue(), 0.1);
        EXPECT_DOUBLE_EQ(stepper.maximumValue(), 2.0);
        EXPECT_DOUBLE_EQ(stepper.stepValue(), 0.1);
        EXPECT_TRUE(stepper.isContinuous());
        EXPECT_TRUE(stepper.autorepeat());
        EXPECT_FALSE(stepper.wraps());

        std::vector<float> rates;
        const OVToken token = ovAddObserverForKeyPath(facade, "playbackRate", [&](fnd::Object*, const fnd::Change&) {
            rates.push_back(facade->playbackRate());
        });
        for (int i = 0; i < 5; ++i) input().tap(stepperHalf(true));
        EXPECT_EQ(speedText(), "1.5x") << "shown at once";
        EXPECT_DOUBLE_EQ(stepper.value(), 1.5) << "kept to two decimals";
        EXPECT_EQ(facade->playbackRate(), 1.0f);
        pump(0.4);
        EXPECT_TRUE(rates.empty()) << "not before half a second";
        pump(0.2);
        EXPECT_EQ(rates, std::vector<float>{1.5f}) << "once, after the last tap";
        pump(2);
        EXPECT_EQ(rates.size(), 1u);
        EXPECT_EQ(speedText(), "1.5x");

        // The player's own change comes back through the observation: 1.25 reads 1.25x.
        facade->setPlaybackRate(1.25f);
        EXPECT_EQ(speedText(), "1.25x");
        EXPECT_DOUBLE_EQ(stepper.value(), 1.25);
        ovRemoveObserverWithToken(facade, token);
        disappear(pane);
        facade->setPlaybackRate(1.0f);
    }
}

TEST_F(VideoPane, HoldingTheHalvesStopsAtTheEndsAndAppliesOnceAfterRelease)
{
    useDevice(ScreenSpec::phone(), true);
    auto facade = player();
    open(serverItem());
    std::vector<float> rates;
    const OVToken token = ovAddObserverForKeyPath(facade, "playbackRate", [&](fnd::Object*, const fnd::Change&) {
        rates.push_back(facade->playbackRate());
    });
    input().longPress(stepperHalf(false), 3);
    EXPECT_EQ(speedText(), "0.1x");
    EXPECT_DOUBLE_EQ(pane->playbackSpeedCell()->stepper()->value(), 0.1);
    pump(0.6);
    EXPECT_EQ(rates, std::vector<float>{0.1f});
    input().longPress(stepperHalf(true), 3);
    EXPECT_EQ(speedText(), "2.0x");
    pump(0.6);
    EXPECT_EQ(rates, (std::vector<float>{0.1f, 2.0f}));
    ovRemoveObserverWithToken(facade, token);
}

TEST_F(VideoPane, LeavingEndsTheObservationsButAPendingSpeedStillApplies)
{
    useDevice(ScreenSpec::phone(), true);
    auto facade = player();
    open(serverItem());
    // An appearance that is cancelled ends the observations it began.
    pane->willBeginAppearanceTransition(cancelledTransition());
    EXPECT_NE(pane->playbackRateToken(), 0);
    EXPECT_TRUE(pane->itemChangeToken().has_value());
    pane->didEndAppearanceTransition(cancelledTransition());
    EXPECT_EQ(pane->playbackRateToken(), 0);
    EXPECT_EQ(pane->externalPlaybackActiveToken(), 0);
    EXPECT_FALSE(pane->itemChangeToken().has_value());
    appear(pane);
    settle();

    input().tap(stepperHalf(false));
    EXPECT_EQ(speedText(), "0.9x");
    disappear(pane);
    EXPECT_EQ(pane->playbackRateToken(), 0);
    EXPECT_EQ(pane->externalPlaybackActiveToken(), 0);
    EXPECT_FALSE(pane->itemChangeToken().has_value());
    std::weak_ptr<OVVideoSettingsController> weak = pane;
    pane.reset();
    pump(0.6);
    EXPECT_EQ(facade->playbackRate(), 0.9f);
    EXPECT_TRUE(weak.expired()) << "nothing keeps the pane once it applied";
}

// --- aspect ratio and deinterlacing ---------------------------------------------------------------------

TEST_F(VideoPane, AspectRatioIsPushedOnlyForANewEnoughServer)
{
    const double minimum = OVAppInfo::minimumServerVersionForFeature(OVAppInfo::kFeatureAspectRatioChange);
    ASSERT_GT(minimum, 0);
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useDevice(spec, false);
        host->pushes.clear();
        ui::AlertPresenter::shared().reset();

        serverVersion = minimum - 0.0001;
        open(serverItem());
        tapTitled("Aspect Ratio");
        const auto& alerts = ui::AlertPresenter::shared().shownAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), OVAppInfo::upgradeMessageForFeature(OVAppInfo::kFeatureAspectRatioChange));
        EXPECT_TRUE(host->pushes.empty());

        serverVersion = minimum;
        tapTitled("Aspect Ratio");
        EXPECT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), 1u) << "no further alert";
        ASSERT_EQ(host->pushes.size(), 1u);
        auto aspect = std::dynamic_pointer_cast<OVAspectRatioController>(host->pushes[0]);
        ASSERT_TRUE(aspect);
        EXPECT_EQ(aspect->item(), pane->item());
        EXPECT_EQ(aspect->delegate(), std::static_pointer_cast<OVVideoDetailSettingsControllerDelegate>(host));
        EXPECT_EQ(host->restarts, 0);
        disappear(pane);
    }
}

TEST_F(VideoPane, DeinterlacingIsSavedAndRestartsAndFollowsSynchronisation)
{
    useDevice(ScreenSpec::phone(), true);
    auto item = serverItem();
    open(item);
    const auto& control = *pane->forceDeinterlacingCell()->switchView();
    EXPECT_FALSE(control.isOn());
    tapView(control);
    EXPECT_TRUE(stored(item)->forceDeinterlacing());
    EXPECT_EQ(host->restarts, 1);
    tapView(control);
    EXPECT_FALSE(stored(item)->forceDeinterlacing());
    EXPECT_EQ(host->restarts, 2);
    EXPECT_TRUE(host->pushes.empty());

    // Another device turns it on: the shown pane follows; once it left, it no longer does.
    arriveFromAnotherDevice(item, [](OVItemSettings& s) { s.setForceDeinterlacing(true); });
    settle();
    EXPECT_TRUE(control.isOn());
    disappear(pane);
    arriveFromAnotherDevice(item, [](OVItemSettings& s) { s.setForceDeinterlacing(false); });
    settle();
    EXPECT_TRUE(control.isOn());
    EXPECT_EQ(host->restarts, 2);
    // Shown again, it reads the item afresh.
    appear(pane);
    EXPECT_FALSE(control.isOn());
}

// --- reports from another thread ------------------------------------------------------------------------

TEST_F(VideoPane, PlayerReportsFromAnotherThreadAreHandledOnTheMainThread)
{
    useDevice(ScreenSpec::phone(), true);
    auto facade = player();
    open(serverItem());
    input().tap(stepperHalf(true));
    ASSERT_EQ(speedText(), "1.1x");
    testing_support::ConsoleCapture console;
    // The facade reports its rate (still 1.0) from a foreign thread: the stepper is not touched there.
    std::thread([&] { facade->didChangeValueForKey("playbackRate", 1.0f, 1.0f); }).join();
    EXPECT_EQ(speedText(), "1.1x");
    EXPECT_TRUE(console.contains("OVVideoSettingsController: a change of \"playbackRate\" arrived off the main thread"));
    pump();
    EXPECT_EQ(speedText(), "1.0x") << "handled on the main thread";

    cast->on = true;
    // The facade switches on the main thread; its report is then repeated from a foreign thread.
    player()->ovGoogleCastStateDidChange(nullptr);
    settle();
    std::thread([&] { facade->didChangeValueForKey("externalPlaybackActive", true, true); }).join();
    EXPECT_TRUE(
        console.contains("OVVideoSettingsController: a change of \"externalPlaybackActive\" arrived off the main thread"));
    settle();
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{{"Aspect Ratio", "Force Deinterlacing"}}));
}

// --- the phone screen's Video row -----------------------------------------------------------------------

class ScreenParent : public OVViewController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(gfx::Rect{})); }
};

TEST_F(VideoPane, ThePhoneScreensVideoRowOpensThePaneOnItsVideoView)
{
    useDevice(ScreenSpec::phone(), true);
    auto parent = std::make_shared<ScreenParent>();
    showView(parent->view());
    auto screen = OVVideoDetailController::make(parent);
    auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(
        R"({"itemId": "v-video-row", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Clip A"}})"));
    screen->setCurrentItem(item);
    screen->showFromView(nullptr, false, false);
    frames(1.0);
    const auto& title = *screen->videoItem()->titleLabel();
    input().tap(centreInWindow(title));
    frames(0.5);
    auto opened = std::dynamic_pointer_cast<OVVideoSettingsController>(screen->initialMenuController()->currentController());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->videoView(), screen->videoView());
    EXPECT_EQ(opened->item(), screen->currentItem());
    EXPECT_EQ(opened->delegate(), std::dynamic_pointer_cast<OVVideoDetailSettingsControllerDelegate>(screen));
    EXPECT_TRUE(screen->playerLocked());
    // Each row's title has the room its text takes in the stylesheet's font (none cut short).
    frames(0.5);
    const auto& table = *opened->tableView();
    size_t titles = 0;
    for (int64_t section = 0; section < table.numberOfSections(); ++section)
        for (int64_t row = 0; row < table.numberOfRowsInSection(section); ++row) {
            auto cell = std::dynamic_pointer_cast<OVSettingsTableViewCell>(table.cellForRow(ui::IndexPath{section, row}));
            if (!cell) continue;
            const auto& title = *cell->titleLabel();
            EXPECT_EQ(title.font().weight(), int(gfx::Font::Bold)) << title.text() << ": styled";
            EXPECT_GE(title.bounds().size.width + 0.5, title.intrinsicContentSize().width) << title.text();
            ++titles;
        }
    EXPECT_EQ(titles, 7u);
    screen.reset();
    parent.reset();
}

// --- pictures -------------------------------------------------------------------------------------------

TEST_F(VideoPane, PictureOfEachDevice)
{
    for (const ScreenSpec& spec : {ScreenSpec::phone(2), ScreenSpec::tabletLandscape(2)}) {
        SCOPED_TRACE(spec.name);
        useDevice(spec, true);
        open(serverItem());
        ASSERT_TRUE(glOutput());
        showGreyPicture(90);
        dragSlider(*pane->brightnessCell()->slider(), 0.7);
        player()->setPlaybackRate(1.25f);
        frames(0.3);
        EXPECT_GT(pictureMiddle().g, 150) << "the brightened picture shows";
        EXPECT_EQ(pane->headerHeight(), 32);
        ASSERT_TRUE(pane->cellBackgroundColor());
        auto cell = pane->aspectRatioCell();
        EXPECT_EQ(cell->backgroundColor(), pane->cellBackgroundColor());
        // Every row lies inside the pane, its title beside its control, none clipped.
        for (const auto& shownCell : pane->tableView()->visibleCells()) {
            auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCell>(shownCell);
            ASSERT_TRUE(settings);
            const gfx::Rect t = frameInWindow(*settings->titleLabel());
            const gfx::Rect row = frameInWindow(*settings);
            EXPECT_GE(t.origin.x, row.origin.x) << settings->titleLabel()->text();
            EXPECT_LE(t.origin.x + t.size.width, row.origin.x + row.size.width) << settings->titleLabel()->text();
            if (auto detail = settings->detailView(); detail && detail->bounds().size.width > 0) {
                const gfx::Rect d = frameInWindow(*detail);
                EXPECT_LE(t.origin.x + t.size.width, d.origin.x + 1) << settings->titleLabel()->text();
                EXPECT_LE(d.origin.x + d.size.width, row.origin.x + row.size.width + 1) << settings->titleLabel()->text();
            }
        }
        EXPECT_TRUE(keep("video-pane-" + spec.name + ".png"));
        disappear(pane);
        player()->setPlaybackRate(1.0f);
    }
}

}  // namespace
