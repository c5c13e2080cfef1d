// The audio and subtitle sync pane: its two gauges (ranges, steps, units), their place above the
// Reset button (110 pt high when there is room, less when not, the hidden one leaving its place),
// Apply and Reset writing both delays with one restart per tap, edits dropped on leaving, and
// delays that synchronisation brings in while the pane shows. Phone and tablet, manual clock.

#include "Source/player/OVAudioSubtitleSyncController.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/InterfaceRegistry.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"
#include "Source/core/OVViewAdditions.h"
#include "Source/widgets/OVGauge.h"
#include "Source/widgets/OVGaugeItem.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Source/player/SettingsPaneFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using media_test::Video;
using namespace settings_pane_test;

class SyncPane : public PaneFixture {
protected:
    std::shared_ptr<OVAudioSubtitleSyncController> open(const std::shared_ptr<Orvane_OVItem>& item, gfx::Size size = {320, 300})
    {
        auto pane = OVViewController::controllerFromNib<OVAudioSubtitleSyncController>();
        pane->setItem(item);
        return show(pane, size);
    }
    // Both streams chosen.
    static void chooseBoth(Video& v)
    {
        auto streams = v.streams();
        streams->setAudioStreamName(std::string("a"));
        streams->setSubtitleStreamName(std::string("s"));
        streams->save();
    }
    // Lays the pane out with the reset button's top at `top` (the view resized to put it there).
    void placeResetButtonAt(OVAudioSubtitleSyncController& pane, float top)
    {
        auto view = pane.view();
        const float below = ovHeight(*view) - ovTop(*pane.resetButton());
        view->setFrame({0, 0, ovWidth(*view), top + below});
        view->layoutIfNeeded();
        ASSERT_FLOAT_EQ(ovTop(*pane.resetButton()), top);
    }
};

TEST_F(SyncPane, TheGaugesAreConfiguredAsTheViewLoads)
{
    auto pane = std::make_shared<OVAudioSubtitleSyncController>();
    EXPECT_TRUE(ui::InterfaceRegistry::hasInterface("OVAudioSubtitleSyncController"));
    EXPECT_FALSE(pane->isViewLoaded());
    Video v;
    pane->setItem(v.item);
    ASSERT_TRUE(pane->isViewLoaded()) << "setting the item loads the view";
    struct Case {
        std::shared_ptr<OVGauge> gauge;
        double range;
        const char* unit;
    } cases[] = {{pane->audioSync(), 5, "Audio"}, {pane->subtitleSync(), 60, "Subtitles"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(c.gauge);
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(c.gauge->minValue(), -c.range);
        EXPECT_EQ(c.gauge->maxValue(), c.range);
        EXPECT_EQ(c.gauge->numVisibleGaugeItems(), 5);
        EXPECT_EQ(c.gauge->numGaugeSubItems(), 4);
        EXPECT_DOUBLE_EQ(c.gauge->gaugeValue(), 0.25);
        EXPECT_EQ(c.gauge->gaugeUnitName(), c.unit);
    }
    ASSERT_TRUE(pane->resetButton());
    ASSERT_TRUE(pane->applyButton());
    EXPECT_EQ(pane->resetButton()->currentTitle(), std::optional<std::string>("Reset"));
    EXPECT_EQ(pane->applyButton()->currentTitle(), std::optional<std::string>("Apply"));
    EXPECT_FALSE(pane->automaticallyAdjustsScrollViewInsets());
}

TEST_F(SyncPane, TheGaugesStackAboveTheResetButtonAtMostATallAndEvenWide)
{
    struct Case {
        const char* what;
        float width;
        float resetTop;
        bool audio, subtitles;
        // Expected frames as (left, top, width, height); a hidden gauge is not checked.
        gfx::Rect audioFrame, subtitleFrame;
    };
    const Case cases[] = {
        // (250 - 3 x 10) / 2 = 110: the full height.
        {"room for both", 320, 250, true, true, {10, 10, 300, 110}, {10, 130, 300, 110}},
        // (200 - 30) / 2 = 85.
        {"short room", 320, 200, true, true, {10, 10, 300, 85}, {10, 105, 300, 85}},
        {"much room keeps 110", 320, 400, true, true, {10, 10, 300, 110}, {10, 130, 300, 110}},
        {"no audio stream: subtitles on top", 320, 250, false, true, {}, {10, 10, 300, 110}},
        // 301 wide gauges become 300, centred in 321 at int(10.5) = 10.
        {"odd width made even", 321, 250, true, false, {10, 10, 300, 110}, {}},
    };
    for (const ScreenSpec& spec : devices()) {
        useScreen(spec);
        for (const Case& c : cases) {
            SCOPED_TRACE(spec.name + ": " + c.what);
            Video v;
            auto streams = v.streams();
            streams->setAudioStreamName(c.audio ? std::optional<std::string>("a") : std::nullopt);
            streams->setSubtitleStreamName(c.subtitles ? std::optional<std::string>("s") : std::nullopt);
            streams->save();
            auto pane = open(v.item, {c.width, 300});
            pane->setTopBottomPadding(10);
            placeResetButtonAt(*pane, c.resetTop);
            EXPECT_EQ(pane->audioSync()->isHidden(), !c.audio);
            EXPECT_EQ(pane->subtitleSync()->isHidden(), !c.subtitles);
            if (c.audio) { EXPECT_EQ(pane->audioSync()->frame(), c.audioFrame); }
            if (c.subtitles) { EXPECT_EQ(pane->subtitleSync()->frame(), c.subtitleFrame); }
            closeWindow();
        }
    }
}

TEST_F(SyncPane, TheStylesheetSetsThePadding)
{
    Video v;
    auto pane = open(v.item);
    EXPECT_FLOAT_EQ(pane->topBottomPadding(), 10);
}

// The numbers of the gauges' marks take the stylesheet's "gaugeLabel" colour: the marks are made again
// whenever the pane shows a value, long after the pane was styled. Under the project's sheet and under
// another one that gives them a colour of their own.
TEST_F(SyncPane, TheGaugeNumbersTakeTheStylesheetsColour)
{
    struct Case {
        const char* sheet;
        gfx::Color colour;
    };
    const Case cases[] = {
        {"project", gfx::Color(0xf2 / 255.0, 0xf2 / 255.0, 0xf7 / 255.0, 1)},  // $text
        {"another", gfx::Color(1, 0x80 / 255.0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        if (c.sheet == std::string("another")) {
            ASSERT_TRUE(useProjectStyleSheetReplacing(
                "^Label.gaugeLabel, ^Label.centerLineLabel",
                "^Label.gaugeLabel\n    font: bold-system 14\n    text-color: #ff8000\n\n^Label.centerLineLabel"));
        }
        Video v;
        chooseBoth(v);
        auto settings = v.settings();
        settings->setAudioOffset(-0.5);
        settings->save();
        auto pane = open(v.item);
        keep(std::string("sync-pane-numbers-") + c.sheet + ".png");
        for (const auto& gauge : {pane->audioSync(), pane->subtitleSync()}) {
            ASSERT_FALSE(gauge->visibleGaugeItems().empty());
            for (const auto& mark : gauge->visibleGaugeItems()) {
                ASSERT_TRUE(mark->label());
                EXPECT_EQ(mark->label()->textColor(), c.colour) << gauge->gaugeUnitName() << " " << mark->text();
            }
        }
        // Marks made again for a value set later take it as well.
        pane->audioSync()->setCurrentValue(2);
        for (const auto& mark : pane->audioSync()->visibleGaugeItems())
            EXPECT_EQ(mark->label()->textColor(), c.colour) << "after a new value: " << mark->text();
        closeWindow();
    }
}

TEST_F(SyncPane, ApplyAndResetSaveBothDelaysWithOneRestartEach)
{
    for (const ScreenSpec& spec : devices()) {
        SCOPED_TRACE(spec.name);
        useScreen(spec);
        host = std::make_shared<Host>();
        Video v;
        v.item->setItemId("sync-" + spec.name);
        chooseBoth(v);
        auto pane = open(v.item);

        // The user drags the audio ruler to the left by about two numbered marks (60 pt each, a
        // quarter second): the gauge settles on a sub-mark (0.05 s) a little under half a second.
        auto scroll = pane->audioSync()->scrollView();
        input().scrollDrag(*scroll, {260, 60}, {-120, 0}, 0.5, false);
        input().finishScrolling(*scroll);
        settle();
        const double dragged = pane->audioSync()->currentValue();
        EXPECT_GT(dragged, 0.35);
        EXPECT_LE(dragged, 0.5 + 1e-9);
        EXPECT_NEAR(dragged / 0.05, std::round(dragged / 0.05), 1e-6);
        pane->subtitleSync()->setCurrentValue(-0.05);
        styleTree(*pane->subtitleSync());
        EXPECT_EQ(stored(v.item), nullptr) << "nothing is written before Apply";

        tapView(*pane->applyButton());
        ASSERT_TRUE(stored(v.item));
        EXPECT_DOUBLE_EQ(stored(v.item)->audioOffset(), double(float(dragged)));
        EXPECT_DOUBLE_EQ(stored(v.item)->subtitleOffset(), double(-0.05f));
        EXPECT_EQ(host->restarts, 1);
        keep("sync-pane-" + spec.name + ".png");

        tapView(*pane->resetButton());
        EXPECT_EQ(stored(v.item)->audioOffset(), 0);
        EXPECT_EQ(stored(v.item)->subtitleOffset(), 0);
        EXPECT_EQ(pane->audioSync()->currentValue(), 0);
        EXPECT_EQ(host->restarts, 2) << "one restart per tap";

        // A reset of delays that are already 0 still saves and restarts.
        tapView(*pane->resetButton());
        EXPECT_EQ(host->restarts, 3);
        EXPECT_EQ(host->pops, 0) << "the pane stays";
        closeWindow();
    }
}

TEST_F(SyncPane, AHiddenGaugeWritesBackTheStoredDelay)
{
    Video v;  // audio chosen, no subtitles
    auto settings = v.settings();
    settings->setSubtitleOffset(2.5);
    settings->save();
    auto pane = open(v.item);
    ASSERT_TRUE(pane->subtitleSync()->isHidden());
    pane->audioSync()->setCurrentValue(1);
    pane->onApply(nullptr);
    EXPECT_DOUBLE_EQ(stored(v.item)->subtitleOffset(), 2.5);
    EXPECT_DOUBLE_EQ(stored(v.item)->audioOffset(), 1);
}

TEST_F(SyncPane, EditsNotAppliedAreDroppedOnLeaving)
{
    Video v;
    chooseBoth(v);
    auto settings = v.settings();
    settings->setAudioOffset(-1.25);
    settings->setSubtitleOffset(3);
    settings->save();
    auto pane = open(v.item);
    EXPECT_DOUBLE_EQ(pane->audioSync()->currentValue(), -1.25);
    EXPECT_DOUBLE_EQ(pane->subtitleSync()->currentValue(), 3);
    pane->audioSync()->setCurrentValue(4);
    disappear(pane);
    EXPECT_FALSE(pane->itemChangeToken().has_value());
    appear(pane);
    settle();
    EXPECT_DOUBLE_EQ(pane->audioSync()->currentValue(), -1.25);
    EXPECT_DOUBLE_EQ(stored(v.item)->audioOffset(), -1.25);
    EXPECT_EQ(host->restarts, 0);
}

// The shared data is synchronised from the server and other devices: a delay beyond a gauge's stops is shown at
// the stop, and Apply saves that, never the number as it came.
TEST_F(SyncPane, DelaysBeyondTheGaugesStopsAreShownAndSavedAtTheStops)
{
    struct Case {
        const char* what;
        double audio, subtitles;                // stored
        double shownAudio, shownSubtitles;      // on the gauges, and saved by Apply
    };
    const Case cases[] = {
        {"half a minute of sound, minutes of subtitles", 30, -500, 5, -60},
        {"a trillion", 1e12, -1e12, 5, -60},
        {"just past the stops", -5.25, 60.5, -5, 60},
        {"within the stops", 4.75, -59.5, 4.75, -59.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_shared<Host>();
        Video v;
        chooseBoth(v);
        auto settings = v.settings();
        settings->setAudioOffset(c.audio);
        settings->setSubtitleOffset(c.subtitles);
        settings->save();
        auto pane = open(v.item);
        EXPECT_DOUBLE_EQ(pane->audioSync()->currentValue(), c.shownAudio);
        EXPECT_DOUBLE_EQ(pane->subtitleSync()->currentValue(), c.shownSubtitles);
        tapView(*pane->applyButton());
        ASSERT_TRUE(stored(v.item));
        EXPECT_DOUBLE_EQ(stored(v.item)->audioOffset(), c.shownAudio);
        EXPECT_DOUBLE_EQ(stored(v.item)->subtitleOffset(), c.shownSubtitles);
        EXPECT_EQ(host->restarts, 1);

        // The same when the delays arrive while the pane shows.
        arriveFromAnotherDevice(v.item, [&](OVItemSettings& s) {
            s.setAudioOffset(-c.audio);
            s.setSubtitleOffset(-c.subtitles);
        });
        settle();
        EXPECT_DOUBLE_EQ(pane->audioSync()->currentValue(), -c.shownAudio);
        EXPECT_DOUBLE_EQ(pane->subtitleSync()->currentValue(), -c.shownSubtitles);
        closeWindow();
    }
}

// A delay that is not a number (no JSON brings one, but a settings object may hold one) is shown as none.
TEST_F(SyncPane, ADelayThatIsNotANumberIsShownAsNone)
{
    Video v;
    chooseBoth(v);
    v.settings()->setAudioOffset(std::nan(""));
    v.settings()->setSubtitleOffset(std::nan(""));
    auto pane = open(v.item);
    EXPECT_EQ(pane->audioSync()->currentValue(), 0.0f);
    EXPECT_EQ(pane->subtitleSync()->currentValue(), 0.0f);
    closeWindow();
}

TEST_F(SyncPane, DelaysArrivingWhileShownOverwriteTheGauges)
{
    Video v;
    chooseBoth(v);
    auto pane = open(v.item);
    pane->audioSync()->setCurrentValue(2);  // an edit not applied
    arriveFromAnotherDevice(v.item, [](OVItemSettings& s) {
        s.setAudioOffset(0.75);
        s.setSubtitleOffset(-12);
    });
    settle();
    EXPECT_DOUBLE_EQ(pane->audioSync()->currentValue(), 0.75);
    EXPECT_DOUBLE_EQ(pane->subtitleSync()->currentValue(), -12);

    // Reported off the main thread: logged, and applied on the main thread only.
    testing_support::ConsoleCapture console;
    auto twin = std::make_shared<Orvane_OVItem>();
    twin->setItemId(v.item->itemId());
    twin->setMediaInfo(v.info);
    auto settings = OVItemSettings::settingsForItem(twin);
    settings->setAudioOffset(-3);
    settings->save();
    std::thread([&] { reportEntry(v.item); }).join();
    EXPECT_DOUBLE_EQ(pane->audioSync()->currentValue(), 0.75);
    EXPECT_TRUE(console.contains("off the main thread"));
    settle();
    EXPECT_DOUBLE_EQ(pane->audioSync()->currentValue(), -3);
}

}  // namespace
