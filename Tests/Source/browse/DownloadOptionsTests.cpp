// The download options: the pane's size estimate, quality slider and status row, the
// track-keeping policy screen, and the popover that stacks them on the tablet. Screens render
// with the project stylesheet under the manual clock; touches go through the platform.

#include "Source/browse/OVConversionRulesOverviewController.h"
#include "Source/browse/OVDownloadController.h"
#include "Source/browse/OVDownloadPopoverController.h"
#include "Source/browse/OVDownloadTrackKeepingPolicyController.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/NavigationItem.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVConversionProfile.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/ui-framework/OVNavigationBar.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVViewControllerAdapter.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"
#include "Tests/Source/browse/DownloadPaneLook.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Source/core/AppScreenFixture.h"
#include "Tests/Support/PopoverWatcher.h"
#include "Tests/Support/Appearance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using media_test::Video;
using testing_support::Pixel;
using testing_support::ScreenSpec;
using testing_support::appear;

// The mode these tests change settings for. The slider and policy tests read other modes back as
// well, to show that a choice made for downloads stays with downloads.
constexpr int64_t kDownload = OVConversionProfileManager::kModeDownload;

// What a host (the player screen) hears from its settings panes.
class Host : public OVVideoDetailSettingsControllerDelegate {
public:
    // Records the request and shows nothing, so a test can look at the pushed screen's type and
    // delegate without a navigation stack around it.
    void settingsControllerPushController(OVVideoDetailSettingsController& from,
                                          const std::shared_ptr<OVVideoDetailSettingsController>& pushed) override
    {
        pushes.push_back({&from, pushed});
    }
    void popSettingsController(OVVideoDetailSettingsController& controller) override { pops.push_back(&controller); }
    void settingsControllerRequestPlaybackRestart(OVVideoDetailSettingsController&) override { ++restarts; }
    // `from` is a bare address for comparing identity, good as long as the asking pane lives.
    // `pushed` shares ownership, so the new screen stays alive for the checks although no stack
    // takes it.
    struct Push {
        OVVideoDetailSettingsController* from;
        std::shared_ptr<OVVideoDetailSettingsController> pushed;
    };
    std::vector<Push> pushes;
    std::vector<OVVideoDetailSettingsController*> pops;
    int restarts = 0;
};

using testing_support::PopoverWatcher;

// The fixture for panes shown without a popover, with `host` as their delegate. Conversion
// settings live in a shared manager that outlasts a single test, so they are reset both before and
// after each one.
class DownloadOptions : public testing_support::AppScreenFixture {
protected:
    void SetUp() override
    {
        AppScreenFixture::SetUp();
        resetSettings();
    }
    void TearDown() override
    {
        // The window goes before the settings are reset and before the base class tears down what
        // it set up, the reverse of SetUp's order.
        closeWindow();
        resetSettings();
        AppScreenFixture::TearDown();
    }
    // Static and callable at any time: the size test also runs it between its cases, because a
    // policy set by one case would otherwise carry over into the next.
    static void resetSettings()
    {
        media_test::resetConversionSettings();
    }
    // The pane for the item in a 320 x 316 window of its own, shown and laid out.
    std::shared_ptr<OVDownloadController> showPane(const std::shared_ptr<Orvane_OVItem>& item)
    {
        // The item and the delegate are set before the view is asked for and before the pane
        // appears. A test that needs a certain policy or profile stores it before calling this, or
        // makes the pane appear again afterwards.
        auto pane = OVViewController::controllerFromNib<OVDownloadController>();
        pane->setItem(item);
        pane->setDelegate(host);
        auto view = pane->view();
        view->setFrame({0, 0, 320, 316});
        showView(view, false);
        appear(pane);
        pump();
        // Frames and texts are read right after this returns, so layout is forced once the pump
        // has run.
        window()->layoutIfNeeded();
        return pane;
    }
    std::shared_ptr<OVDownloadTrackKeepingPolicyController> showPolicy()
    {
        // The same steps as showPane without an item: what this screen shows comes from the stored
        // policy, which a test therefore sets first.
        auto screen = OVViewController::controllerFromNib<OVDownloadTrackKeepingPolicyController>();
        screen->setDelegate(host);
        auto view = screen->view();
        view->setFrame({0, 0, 320, 316});
        showView(view, false);
        appear(screen);
        pump();
        window()->layoutIfNeeded();
        return screen;
    }
    // A touch through the window at the cell's centre, so hit testing and selection take part. The
    // half second lets the row's action and its animation run. On a null cell the ASSERT leaves
    // this helper alone, not the calling test, which goes on to its next line.
    void tapCell(const std::shared_ptr<ui::TableCell>& cell)
    {
        ASSERT_TRUE(cell);
        input().tap(centreInWindow(*cell));
        pump(0.5);
        window()->layoutIfNeeded();
    }
    // Reads the row's value label; the row's title is a separate label.
    static std::string sizeShown(const OVDownloadController& pane) { return pane.outputSizeCell()->label()->text(); }
    // A 90-minute item.
    static void ninetyMinutes(Video& v) { (*v.info->properties())[kOVPropertyDuration] = OVValue(5400.0); }

    // GoogleTest builds a new fixture object for each test, so the recorded pushes and pops start
    // empty and the restart count at zero.
    std::shared_ptr<Host> host = std::make_shared<Host>();
};

// Each case goes the whole way from stored settings and track properties to the text in the row,
// while the next test feeds the arithmetic directly. Sizes are in units of 1,048,576 bytes, with
// the fraction dropped.
TEST_F(DownloadOptions, TheEstimatedSizeFollowsWhatTheServerDoesWithTheTracks)
{
    // `change` gets a fresh video after the reset and the profile selection, and before the pane
    // is shown, so it may alter both the item and the settings.
    struct Case {
        const char* what;
        std::function<void(Video&)> change;
        const char* shown;
    } cases[] = {
        // 734,003,200 bytes are 700 MiB exactly.
        {"downloaded as it is", [](Video& v) { v.item->setProperties(std::make_shared<OVDictionary>(OVDictionary{{kOVPropertySize, OVValue(int64_t(734003200))}})); },
         "700 MB"},
        // Both converted at the 720p selection's 1792 + 256 kbit/s: 256,000 B/s for 5,400 s.
        {"both tracks converted",
         [](Video& v) {
             // With this policy neither track is kept, whatever its format. 256,000 B/s for 5,400
             // s is 1,382,400,000 bytes, or 1318.4 MB, shown as 1318.
             OVConversionProfileManager::instance()->setTrackKeepingPolicy(OVConversionProfileManager::kNeverKeep, kDownload);
             ninetyMinutes(v);
         },
         "Less Than 1318 MB"},
        // The kept video's 600 kbit/s and the profile's 256 kbit/s audio: 107,000 B/s for 5,400 s.
        {"video kept, audio converted",
         [](Video& v) {
             (*v.info->properties())[kOVPropertyMimeType] = OVValue("video/x-matroska");
             // No policy is set in this case: under the reset settings the two media types alone
             // decide that the video stays and the audio is converted. 107,000 B/s for 5,400 s is
             // 577,800,000 bytes, just over 551 MB.
             Video::set(v.audio, kOVPropertyMimeType, OVValue("audio/x-flac"));
             ninetyMinutes(v);
         },
         "About 551 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: reset first, then select the profile, then let the case make its
        // change, then show the pane. A reset any later would wipe out the profile or the policy
        // the case depends on.
        resetSettings();
        auto profiles = OVConversionProfileManager::instance();
        profiles->changeProfileSelection(profiles->profileForId("download-720"), kDownload);
        Video v;
        c.change(v);
        auto pane = showPane(v.item);
        EXPECT_EQ(sizeShown(*pane), c.shown);
        // The title is the same for an exact size, an upper bound and an approximation; the
        // wording that tells them apart is in the value.
        EXPECT_EQ(pane->outputSizeCell()->titleLabel()->text(), "Estimated Size");
    }
}

// Calls the static estimate and formatting functions with a hand-built status, so neither stored
// rules nor a pane has a part in the result. The total of 1,436,400,000 bytes is 1369.9 MB and
// reads 1369, which shows that the fraction is cut and not rounded.
TEST_F(DownloadOptions, SizeArithmeticOfAConvertedItem)
{
    // A profile of 2,000,000 bit/s video and 128,000 bit/s audio over 5,400 s: 1,436,400,000 bytes.
    auto profile = std::make_shared<OVConversionProfile>("t", "T", std::nullopt, 0, std::vector<std::string>{"2000"},
                                                         std::vector<std::string>{"128"}, std::nullopt, 1.0f);
    Video v;
    ninetyMinutes(v);
    // The wording follows the video track: a converted video gives "Less Than", any other case
    // here "About". For example, 262,000 B/s for 5,400 s is 1,414,800,000 bytes, "Less Than 1349
    // MB", while 91,000 B/s gives 491,400,000 bytes, "About 468 MB".
    struct Case {
        bool convertVideo, convertAudio, hasVideo;
        const char* text;
    } cases[] = {
        {true, true, true, "Less Than 1369 MB"},
        // Kept video at its own 600,000 bit/s plus 128,000: 91,000 B/s.
        {false, true, true, "About 468 MB"},
        // No video at all: the audio alone, 16,000 B/s.
        {false, true, false, "About 82 MB"},
        // Kept audio at its own 96,000 bit/s with converted video: 262,000 B/s.
        {true, false, true, "Less Than 1349 MB"},
    };
    // The item and the profile are the same for all cases; the status flags alone choose which bit
    // rates are added up.
    for (const auto& c : cases) {
        OVConversionRuleManagerItemStatusInfo status;
        status.hasVideo = c.hasVideo;
        status.convertingVideo = c.convertVideo;
        status.hasAudio = true;
        status.convertingAudio = c.convertAudio;
        EXPECT_EQ(OVDownloadController::sizeText(OVDownloadController::sizeEstimate(v.item, status, profile)), c.text);
    }
    // A duration that is no sane number gives no estimate rather than an undefined one.
    (*v.info->properties())[kOVPropertyDuration] = OVValue(1e300);
    // 1e300 seconds times any real byte rate is far beyond what a 64-bit integer holds (about
    // 9.2e18), and converting such a double to an integer is undefined in C++. The expected
    // estimate is therefore zero, with the wording of a converted video kept.
    OVConversionRuleManagerItemStatusInfo status;
    status.hasVideo = status.convertingVideo = true;
    EXPECT_EQ(OVDownloadController::sizeText(OVDownloadController::sizeEstimate(v.item, status, profile)), "Less Than 0 MB");
}

// The slider's value is an index into the list of download profiles. A change is rounded to the
// nearest index, written back to the slider, and stored as the download mode's selection if it
// differs from the current one.
TEST_F(DownloadOptions, TheQualitySliderSnapsToAWholeProfileAndSelectsIt)
{
    Video v;
    auto pane = showPane(v.item);
    auto slider = pane->conversionQualitySlider();
    auto profiles = OVConversionProfileManager::instance();
    // The range is 0 to the number of profiles minus one, so a change in the list of download
    // profiles changes the expected maximum here.
    EXPECT_EQ(slider->minimumValue(), 0);
    EXPECT_EQ(slider->maximumValue(), 5) << "six download profiles";

    // Setting the value and then sending ValueChanged plays the part of a finger on the slider.
    // 2.4 rounds to 2, and the slider itself must read 2 afterwards, not merely the stored
    // selection.
    slider->setValue(2.4);
    slider->sendActionsForControlEvents(ui::Control::ValueChanged);
    EXPECT_EQ(slider->value(), 2);
    EXPECT_EQ(profiles->selectedProfileForMode(kDownload)->profileId(), "download-576hq");
    EXPECT_EQ(pane->conversionQualityLabel()->text(), "576p HQ");

    // Within the same profile nothing changes (the pane is not refreshed).
    pane->conversionQualityLabel()->setText("untouched");
    // 1.6 rounds to 2, the profile already selected. The slider still has to snap back to 2, but
    // the marked label must survive, as a refresh of the pane would overwrite it.
    slider->setValue(1.6);
    slider->sendActionsForControlEvents(ui::Control::ValueChanged);
    EXPECT_EQ(slider->value(), 2);
    EXPECT_EQ(pane->conversionQualityLabel()->text(), "untouched");

    // Halves go up.
    slider->setValue(0.5);
    // The value 0.5 tells the rounding rules apart: halves up gives 1, while rounding half to even
    // would give 0.
    slider->sendActionsForControlEvents(ui::Control::ValueChanged);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(profiles->selectedProfileForMode(kDownload)->profileId(), "download-576");
    EXPECT_EQ(pane->conversionQualityLabel()->text(), "576p");
    // Other modes keep their selection.
    EXPECT_NE(profiles->selectedProfileForMode(0)->profileId(), "download-576");
}

TEST_F(DownloadOptions, TheQualityRowKeepsFourteenPointsInsideTheTablesMargins)
{
    // A table up to 320 points wide has no side margins, a wider one 4 points each side.
    struct Case {
        double width;
        double inset;
    } cases[] = {{320, 14}, {600, 18}};
    // Each width gets a new pane, first laid out at 320 points and then resized, so the wide case
    // also checks that the row follows a change of the table's width.
    for (const auto& c : cases) {
        Video v;
        auto pane = showPane(v.item);
        pane->view()->setFrame({0, 0, c.width, 316});
        // Layout runs before and after the pump, so that anything the pump leaves to be laid out
        // is in place before the frames are read.
        window()->layoutIfNeeded();
        pump();
        window()->layoutIfNeeded();
        const gfx::Rect table = frameInWindow(*pane->tableView());
        const gfx::Rect slider = frameInWindow(*pane->conversionQualitySlider());
        const gfx::Rect label = frameInWindow(*pane->conversionQualityLabel());
        // Insets are measured from the table's edge in window coordinates. At 600 points that is
        // the table's 4 plus the row's own 14, 18 in all; at 320 it is 0 plus 14.
        EXPECT_EQ(slider.origin.x - table.origin.x, c.inset) << c.width;
        EXPECT_EQ(label.origin.x - table.origin.x, c.inset) << c.width;
        // The same distance on the right, from the slider's end to the table's end: the slider
        // fills the row between equal insets.
        EXPECT_EQ(table.origin.x + table.size.width - (slider.origin.x + slider.size.width), c.inset) << c.width;
    }
}

TEST_F(DownloadOptions, TheStatusRowShowsTheShortStatusUntilItsButtonAsksForTheLongOne)
{
    // Stored before the pane is shown, so that the status read below names both tracks as
    // converted.
    OVConversionProfileManager::instance()->setTrackKeepingPolicy(OVConversionProfileManager::kNeverKeep, kDownload);
    Video v;
    ninetyMinutes(v);
    auto pane = showPane(v.item);
    auto status = pane->conversionStatusCell();
    EXPECT_EQ(status->titleLabel()->text(), "Both tracks will be converted");
    EXPECT_EQ(status->accessoryType(), ui::TableCell::AccessoryType::DetailDisclosureButton);
    // Kept as the measure for the long text: the later check asks for a taller row and not for a
    // particular height.
    const double shortHeight = status->frame().size.height;

    // Calls the accessory button's action on the cell directly. Tapping the row itself is a
    // different action, used further down, which opens the policy screen.
    status->accessoryButtonTapped();
    pump(0.5);
    window()->layoutIfNeeded();
    EXPECT_TRUE(pane->showsLongStatus());
    // Once the long text is out, the detail button has done its work and the row shows a plain
    // disclosure arrow.
    EXPECT_EQ(status->accessoryType(), ui::TableCell::AccessoryType::DisclosureIndicator);
    const std::string longText = status->titleLabel()->text();
    EXPECT_NE(longText.find("Converting Video Track"), std::string::npos) << longText;
    EXPECT_NE(longText.find("Converting Audio Track"), std::string::npos) << longText;
    EXPECT_GT(status->frame().size.height, shortHeight) << "the row grows for the long text";

    // It stays long when the pane shows again.
    appear(pane);
    pump();
    window()->layoutIfNeeded();
    EXPECT_EQ(status->titleLabel()->text(), longText);

    // Selecting the row opens the track-keeping policy with the pane's host.
    tapCell(status);
    // ASSERT, because the next lines index the first push. The count of one also shows that the
    // accessory button pushed nothing earlier on.
    ASSERT_EQ(host->pushes.size(), 1u);
    EXPECT_EQ(host->pushes[0].from, pane.get());
    auto policy = std::dynamic_pointer_cast<OVDownloadTrackKeepingPolicyController>(host->pushes[0].pushed);
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->delegate(), host);
    // The row must not stay selected behind the screen it opened.
    EXPECT_FALSE(pane->tableView()->indexPathForSelectedRow());
}

TEST_F(DownloadOptions, ThePolicyScreenChecksTheStoredPolicyAndMovesTheCheckAtOnce)
{
    auto profiles = OVConversionProfileManager::instance();
    // Read before anything is changed, so that the comparison after the tap is against the values
    // these modes really had.
    const uint64_t otherModes[] = {profiles->trackKeepingPolicyForMode(0), profiles->trackKeepingPolicyForMode(1),
                                   profiles->trackKeepingPolicyForMode(2)};
    profiles->setTrackKeepingPolicy(OVConversionProfileManager::kKeepWithinLimits, kDownload);
    auto screen = showPolicy();
    auto wrapper = screen->tableViewWrapper();
    // Collects the check marks of the three policy rows, and on the way checks for each row that
    // the mark and the "selected" style class agree, since the class gives the title its look. A
    // row without a cell counts as unmarked.
    auto checked = [&] {
        std::vector<bool> marks;
        for (int64_t row = 0; row < 3; ++row) {
            auto cell = wrapper->cellForRowAtIndexPath({0, row});
            const bool mark = cell && cell->accessoryType() == ui::TableCell::AccessoryType::Checkmark;
            EXPECT_EQ(mark, cell && ui::style::hasStyleClass(*cell->textLabel(), "selected")) << "row " << row;
            marks.push_back(mark);
        }
        return marks;
    };
    // Rows stand in the order of the policy values: keeping within limits is row 1 and never
    // keeping is row 2, which is why the stored value is compared with 2 further down.
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(wrapper->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "If within bitrate / file size limit");
    EXPECT_EQ(screen->tableView()->dataSource()->titleForHeader(*screen->tableView(), 0), "Keep Original Tracks");
    EXPECT_FALSE(screen->tableView()->dataSource()->titleForHeader(*screen->tableView(), 1));

    // The tap has to store the policy and move the mark on the screen that is already showing; the
    // screen is not made to appear again in between.
    tapCell(wrapper->cellForRowAtIndexPath({0, 2}));
    EXPECT_EQ(profiles->trackKeepingPolicyForMode(kDownload), OVConversionProfileManager::kNeverKeep);
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    for (int64_t mode = 0; mode < 3; ++mode) EXPECT_EQ(profiles->trackKeepingPolicyForMode(mode), otherModes[mode]);
    // The choice is kept for the next launch.
    OVConversionProfileManager::resetInstanceForTesting();
    // The manager is asked for anew from here on. `profiles` was taken before the reset and would
    // not show what a new manager reads from the stored settings.
    EXPECT_EQ(OVConversionProfileManager::instance()->trackKeepingPolicyForMode(kDownload), 2u);
    EXPECT_TRUE(host->pushes.empty());

    // "Passthrough Settings" opens the per-track rules and leaves the policy alone.
    auto passthrough = wrapper->cellForRowAtIndexPath({1, 0});
    EXPECT_EQ(passthrough->textLabel()->text(), "Passthrough Settings");
    EXPECT_EQ(passthrough->accessoryType(), ui::TableCell::AccessoryType::DisclosureIndicator);
    tapCell(passthrough);
    EXPECT_EQ(OVConversionProfileManager::instance()->trackKeepingPolicyForMode(kDownload), 2u);
    ASSERT_EQ(host->pushes.size(), 1u);
    auto rules = std::dynamic_pointer_cast<OVConversionRulesOverviewController>(host->pushes[0].pushed);
    ASSERT_TRUE(rules);
    // The rules screen is opened in a reduced form, without its files section, so the per-track
    // section is the only one left.
    EXPECT_TRUE(rules->hideFilesSection());
    EXPECT_EQ(rules->sectionTitles(), (std::vector<std::string>{"Individual Tracks"}));
    EXPECT_EQ(rules->delegate(), host);
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

// The same panes inside a popover. Here the popover's controller is the pane's delegate and keeps
// the stack of panes and the navigation bar in step, while `host` hears what the controller passes
// on.
class DownloadPopover : public DownloadOptions {
protected:
    // The popover from a button on a tablet screen.
    void present()
    {
        // The tablet screen is chosen before any view is shown on it, and the policy and the
        // duration are set before presenting, so the pane already shows both tracks converted at
        // its first appearance.
        useScreen(ScreenSpec::tabletLandscape());
        anchor = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
        showView(anchor);
        OVConversionProfileManager::instance()->setTrackKeepingPolicy(OVConversionProfileManager::kNeverKeep, kDownload);
        ninetyMinutes(video);
        popover = OVDownloadPopoverController::presentFromRect(video.item, {600, 40, 40, 30}, anchor, host);
        // The watcher stands in for the popover's delegate: it counts the questions and the
        // dismissals, and its `allow` flag decides whether a dismissal may go ahead.
        popover->setDelegate(watcher);
        pump(0.5);
        window()->layoutIfNeeded();
        // The popover holds an adapter around the app's own controller, so the controller has to
        // be unwrapped before its stack and bar can be reached.
        auto adapter = std::dynamic_pointer_cast<OVViewControllerAdapter>(popover->contentViewController());
        ASSERT_TRUE(adapter);
        controller = std::dynamic_pointer_cast<OVDownloadPopoverController>(adapter->controller());
        ASSERT_TRUE(controller);
        pane = std::dynamic_pointer_cast<OVDownloadController>(controller->viewStack()->topViewController());
        ASSERT_TRUE(pane);
    }
    // From the bottom item to the top one, so the last title belongs to the pane on top of the
    // stack.
    std::vector<std::string> barTitles() const
    {
        std::vector<std::string> titles;
        for (const auto& item : controller->navigationBar()->items()) titles.push_back(item->title());
        return titles;
    }

    // Owned by the fixture so that the item outlives present() and can be compared with the pane's
    // item later.
    Video video;
    std::shared_ptr<ui::View> anchor;
    std::shared_ptr<ui::Popover> popover;
    std::shared_ptr<PopoverWatcher> watcher = std::make_shared<PopoverWatcher>();
    std::shared_ptr<OVDownloadPopoverController> controller;
    std::shared_ptr<OVDownloadController> pane;
};

TEST_F(DownloadPopover, IsThreeHundredTwentyByThreeHundredSixtyAndStacksThePolicyOverThePane)
{
    present();
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverContentSize(), (gfx::Size{320, 360}));
    EXPECT_EQ(controller->view()->bounds().size, (gfx::Size{320, 360}));
    EXPECT_EQ(pane->item(), video.item);
    // Requests from the pane go to the popover's controller first. That is what lets the policy
    // open inside the popover and not on the host.
    EXPECT_EQ(pane->delegate(), controller);
    EXPECT_EQ(barTitles(), std::vector<std::string>{"Download"});

    tapCell(pane->conversionStatusCell());
    pump(1);
    ASSERT_EQ(controller->viewStack()->viewControllers().size(), 2u);
    auto policy = std::dynamic_pointer_cast<OVDownloadTrackKeepingPolicyController>(controller->viewStack()->topViewController());
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->delegate(), controller);
    EXPECT_EQ(barTitles(), (std::vector<std::string>{"Download", "Keep Original Tracks"}));

    // The bar's back button takes the policy away with its item.
    controller->navigationBar()->popItem(true);
    pump(1);
    EXPECT_EQ(controller->viewStack()->viewControllers().size(), 1u);
    EXPECT_EQ(barTitles(), std::vector<std::string>{"Download"});
    // Opened a second time because the back button took the first policy screen away. `policy`
    // must be read again from the stack, or the close request below would come from a pane that is
    // no longer on it.
    tapCell(pane->conversionStatusCell());
    pump(1);
    ASSERT_EQ(controller->viewStack()->viewControllers().size(), 2u);
    policy = std::dynamic_pointer_cast<OVDownloadTrackKeepingPolicyController>(controller->viewStack()->topViewController());
    ASSERT_TRUE(policy);

    // A pane that is not on top cannot close itself.
    controller->popSettingsController(*pane);
    EXPECT_EQ(controller->viewStack()->viewControllers().size(), 2u);
    // The top one can: stack and bar go back together.
    controller->popSettingsController(*policy);
    pump(1);
    EXPECT_EQ(controller->viewStack()->viewControllers().size(), 1u);
    EXPECT_EQ(barTitles(), std::vector<std::string>{"Download"});
    EXPECT_TRUE(popover->isPopoverVisible());
    // Playback restarts asked by a pane reach the popover's host.
    controller->settingsControllerRequestPlaybackRestart(*pane);
    EXPECT_EQ(host->restarts, 1);
    EXPECT_TRUE(host->pops.empty()) << "the popover closes its panes itself";
}

// An edge swipe moves the stack interactively, and it is undecided until the finger lifts. The
// bar's item may go only with a completed pop, or titles and panes would no longer match.
TEST_F(DownloadPopover, ABackSwipeTakesTheBarsItemAlongOnlyWhenThePanePops)
{
    present();
    tapCell(pane->conversionStatusCell());
    pump(1);
    ASSERT_EQ(controller->viewStack()->viewControllers().size(), 2u);
    const gfx::Rect stack = frameInWindow(*controller->viewStack());
    const double y = stack.origin.y + 100;
    // A slow short drag snaps back: pane and item stay.
    input().drag({{stack.origin.x + 5, y}, {stack.origin.x + 80, y}}, 0.5);
    // The drag covers 75 of the 320 points, well short of half, so this wait is for the pane to
    // slide back.
    frames(2);
    EXPECT_EQ(controller->viewStack()->viewControllers().size(), 2u);
    EXPECT_EQ(barTitles(), (std::vector<std::string>{"Download", "Keep Original Tracks"}));
    // Past half the width both go.
    input().drag({{stack.origin.x + 5, y}, {stack.origin.x + 250, y}}, 0.6);
    // 245 of 320 points is past the halfway mark of 160, and the wait lets the pop finish before
    // the stack is counted.
    frames(2);
    EXPECT_EQ(controller->viewStack()->viewControllers().size(), 1u);
    EXPECT_EQ(barTitles(), std::vector<std::string>{"Download"});
    EXPECT_TRUE(popover->isPopoverVisible());
}

// With one pane left there is nothing to go back to, so closing it becomes a request to dismiss
// the popover, which its delegate may refuse.
TEST_F(DownloadPopover, ClosingTheOnlyPaneDismissesThePopoverUnlessItsDelegateRefuses)
{
    present();
    watcher->allow = false;
    controller->popSettingsController(*pane);
    // The delegate was asked exactly once, and its refusal leaves the popover visible with no
    // dismissal reported.
    EXPECT_EQ(watcher->asked, 1);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(watcher->dismissed, 0);

    watcher->allow = true;
    // The refused attempt must leave the controller able to ask again. Visibility is checked after
    // half a second, when the dismissal has had time to run.
    controller->popSettingsController(*pane);
    pump(0.5);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(watcher->dismissed, 1);
}

TEST_F(DownloadPopover, RendersThePaneWithTheQualityBandFilledUpToTheSelectedProfile)
{
    present();
    auto profiles = OVConversionProfileManager::instance();
    // The selection is changed behind the pane's back, so the pane is made to appear again to take
    // up the new profile before the picture is examined.
    profiles->changeProfileSelection(profiles->profileForId("download-720"), kDownload);
    appear(pane);
    pump(0.5);
    window()->layoutIfNeeded();
    auto slider = pane->conversionQualitySlider();
    // Index 3 on a scale of 0 to 5, hence the factor 0.6 used for the thumb's position below.
    EXPECT_EQ(slider->value(), 3);
    keep("download-popover.png");
    // The slider's band: filled from its start to the thumb at 3/5, empty after it.
    const gfx::Rect band = frameInWindow(*slider);
    const double y = band.origin.y + band.size.height / 2;
    // The thumb's centre cannot reach the ends of the slider: it travels the width less one thumb
    // size, starting half a thumb in.
    const double thumb = band.origin.x + ui::Slider::kThumbSize / 2 + (band.size.width - ui::Slider::kThumbSize) * 0.6;
    const Pixel filled = pixel(band.origin.x + 20, y);
    const Pixel empty = pixel(band.origin.x + band.size.width - 10, y);
    // This has to hold first: if both ends had the same colour, the two comparisons after it would
    // pass without showing where the filling stops.
    EXPECT_FALSE(testing_support::near(filled, empty, 20)) << filled << " vs " << empty;
    // Samples 30 points either side of the thumb's centre, to bracket the place where the band
    // changes without hitting the thumb.
    EXPECT_TRUE(testing_support::pixelNear(pixel(thumb - 30, y), filled, 20));
    EXPECT_TRUE(testing_support::pixelNear(pixel(thumb + 30, y), empty, 20));
    // The size text is drawn in its row.
    EXPECT_EQ(sizeShown(*pane), "Less Than 1318 MB");
}

TEST_F(DownloadPopover, ThePaneAndThePolicyWearTheDarkPanelAndEveryTitleFitsItsRow)
{
    present();
    frames(0.5);
    keep("download-popover-dark.png");
    // The popover's dark panel and the bar's light title over it.
    const gfx::Rect stack = frameInWindow(*controller->viewStack());
    EXPECT_TRUE(testing_support::pixelNear(pixel(stack.origin.x + 4, stack.maxY() - 4), Pixel{0x22, 0x22, 0x24, 255}, 4));
    auto title = controller->navigationBar()->titleView();
    ASSERT_TRUE(title);
    const gfx::Rect t = frameInWindow(*title);
    int light = 0;
    // Walks a one-point line through the middle of the title and counts bright samples. The
    // panel's red is 0x22, or 34, far below 150, so what is counted is the lettering.
    for (double x = t.origin.x; x < t.maxX(); x += 1) light += pixel(x, t.midY()).r > 150;
    EXPECT_GT(light, 2) << "no light title across the bar";
    // The pane's rows on the stylesheet's panel colour, their titles light and with room.
    const Pixel panel{0x2c, 0x2c, 0x2e, 255};
    // The explicit conversions give the list's elements one common pointer type, without which the
    // braced list could not be iterated. Each row is sampled near its top left corner, away from
    // its texts.
    for (const auto& row : {std::shared_ptr<ui::TableCell>(pane->outputSizeCell()), pane->conversionQualityCell(),
                            std::shared_ptr<ui::TableCell>(pane->conversionStatusCell())}) {
        const gfx::Rect r = frameInWindow(*row);
        EXPECT_TRUE(testing_support::pixelNear(pixel(r.origin.x + 4, r.origin.y + 4), panel, 4)) << r.origin.y;
    }
    const gfx::Rect sizeTitle = frameInWindow(*pane->outputSizeCell()->titleLabel());
    light = 0;
    for (double x = sizeTitle.origin.x; x < sizeTitle.maxX(); x += 1) light += pixel(x, sizeTitle.midY()).r > 150;
    EXPECT_GT(light, 2) << "no light text across \"Estimated Size\"";
    // A plain label row: the estimate stands beside its title on its line, on one line and cut to
    // the room beside the title (in this narrow popover "Less Than 1318 MB" does not fit whole).
    auto sizeLabel = pane->outputSizeCell()->label();
    const gfx::Rect sizeValue = frameInWindow(*sizeLabel);
    // Compares baselines, not frames: each label's bottom edge less its own baseline offset.
    // Labels in different fonts can share a line while their edges differ.
    EXPECT_NEAR(sizeValue.maxY() - sizeLabel->baselineOffsetFromBottom(),
                sizeTitle.maxY() - pane->outputSizeCell()->titleLabel()->baselineOffsetFromBottom(), 0.5)
        << "the estimate is not on its title's line";
    EXPECT_GE(sizeValue.origin.x, sizeTitle.maxX());
    EXPECT_LE(sizeValue.maxY(), frameInWindow(*pane->outputSizeCell()).maxY());
    EXPECT_EQ(frameInWindow(*pane->outputSizeCell()).size.height, 44) << "one line, as high as its title's row";
    // Checks each shown row as well as collecting its texts. The list holds the labels' full
    // strings, so the estimate is found in it although it is drawn cut short.
    auto texts = download_pane_look::expectReadableRows(*controller->view());
    for (const char* text : {"Estimated Size", "Less Than 1318 MB", "720p", "Both tracks will be converted", "Download", "Convert"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    // Download in the accent, Convert a button of its own a shade lighter than the rows.
    const gfx::Rect download = frameInWindow(*pane->downloadButton());
    EXPECT_TRUE(testing_support::pixelNear(pixel(download.origin.x + 4, download.midY()), Pixel{0x2f, 0x9b, 0xe3, 255}, 4));
    const gfx::Rect convert = frameInWindow(*pane->convertButton());
    EXPECT_TRUE(testing_support::pixelNear(pixel(convert.origin.x + 4, convert.midY()), Pixel{0x3a, 0x3a, 0x3c, 255}, 4));
    EXPECT_GE(download.origin.y, frameInWindow(*pane->conversionStatusCell()).maxY());

    // The long status grows its row, which still holds its text.
    pane->conversionStatusCell()->accessoryButtonTapped();
    frames(0.5);
    window()->layoutIfNeeded();
    // The checks run again because the row has a new height: a label taller than its row, or one
    // still at its old height, would fail here.
    texts = download_pane_look::expectReadableRows(*controller->view());
    EXPECT_TRUE(pane->showsLongStatus());

    // The policy: its rows on the panel, the chosen one's title and check in the accent.
    tapCell(pane->conversionStatusCell());
    frames(1);
    auto policy = std::dynamic_pointer_cast<OVDownloadTrackKeepingPolicyController>(controller->viewStack()->topViewController());
    ASSERT_TRUE(policy);
    keep("download-popover-policy.png");
    // Limited to the policy's own view so that rows of the pane underneath do not count. The list
    // is sorted next, as the order in which views are visited is not what is being tested.
    texts = download_pane_look::expectReadableRows(*policy->view());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"If within bitrate / file size limit", "Never", "Passthrough Settings",
                                               "Whenever possible"}));
    // Row 2 is the chosen one, because present() stored the never-keep policy.
    auto never = policy->tableViewWrapper()->cellForRowAtIndexPath({0, 2});
    ASSERT_TRUE(never);
    const gfx::Rect row = frameInWindow(*never);
    EXPECT_TRUE(testing_support::pixelNear(pixel(row.origin.x + 4, row.origin.y + 4), panel, 4));
    const gfx::Rect chosen = frameInWindow(*never->textLabel());
    int accent = 0;
    for (double x = chosen.origin.x; x < chosen.maxX(); x += 1) {
        const Pixel p = pixel(x, chosen.midY());
        // Accent pixels have high blue with low red, as in 0x2f9be3 with blue 227 and red 47.
        // Light text fails on its red and the panel on its blue, so neither is counted.
        accent += p.b > 150 && p.r < 120;
    }
    EXPECT_GT(accent, 2) << "the chosen policy's title is not in the accent";
    // An unchosen row as the counterpart: its title must be in the ordinary light text.
    const gfx::Rect other = frameInWindow(*policy->tableViewWrapper()->cellForRowAtIndexPath({0, 0})->textLabel());
    light = 0;
    for (double x = other.origin.x; x < other.maxX(); x += 1) light += pixel(x, other.midY()).r > 150;
    EXPECT_GT(light, 2);
    // The section title is drawn in the header's secondary text above the first row.
    auto header = policy->tableView()->headerViewForSection(0);
    ASSERT_TRUE(header);
    // Set when the title is found. Without it, a header lacking that label would pass, since the
    // checks inside the traversal would never run.
    bool titled = false;
    header->traverse([&](ui::View& v) {
        if (auto* label = dynamic_cast<ui::Label*>(&v); label && label->text() == "Keep Original Tracks") {
            titled = true;
            EXPECT_NEAR(label->textColor().red, 0xa0 / 255.0, 1e-3);
            EXPECT_LE(label->intrinsicContentSize().width, label->bounds().size.width + 0.5);
        }
    });
    EXPECT_TRUE(titled);
}

}  // namespace
