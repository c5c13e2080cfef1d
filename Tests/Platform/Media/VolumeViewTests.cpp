// The volume view in a window with real touches: its slider and the audio session's output volume
// follow each other both ways, the route button shows only with wireless routes (and when wanted),
// the slider and button rectangles for each case, the view's notice when wireless routes come and
// go, the route picker (a popover with the view as delegate on the tablet, a sheet on the phone)
// choosing a route, and the track's warning picture above the warning level.

#include "Platform/Media/VolumeView.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Media/AudioSession.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Window.h"
#include "Tests/Support/ScreenFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using testing_support::ScreenSpec;

namespace {

// The routeID is what the tests pass to removeRoute() and compare with pickedRoute(), while the
// second field is the title that appears in the pickers. The AirPlay port type is what makes the
// view count a route as wireless; the HDMI route used further down does not count.
const av::Route kLivingRoom{"tv-1", "Living Room", av::kAudioSessionPortAirPlay};
const av::Route kKitchen{"tv-2", "Kitchen", av::kAudioSessionPortAirPlay};

// Makes a new image on each call. The tests compare the shared pointers, so a picture matches only
// itself, whatever its size or content.
std::shared_ptr<const gfx::Image> picture(double w, double h)
{
    return gfx::Image::withBitmap(gfx::Bitmap::create(int(w), int(h)));
}

class VolumeViewTest : public testing_support::ScreenFixture {
protected:
    void SetUp() override
    {
        // The audio session is shared by the whole process, so routes and volume set by one test
        // would otherwise leak into the next. It is reset on both sides of each test.
        ScreenFixture::SetUp();
        av::AudioSession::resetForTesting();
    }
    void TearDown() override
    {
        // The test's own references to the views go first, while the fixture's screen still
        // exists, and the session is reset last.
        view.reset();
        root.reset();
        ScreenFixture::TearDown();
        av::AudioSession::resetForTesting();
    }

    // The default frame is 300 x 40, the size that the expected rectangles in the route button
    // test are worked out from.
    void build(const ScreenSpec& spec, gfx::Rect frame = {100, 200, 300, 40})
    {
        useScreen(spec);
        root = std::make_shared<ui::View>(gfx::Rect(0, 0, spec.size.width, spec.size.height));
        view = av::VolumeView::make(frame);
        root->addSubview(view);
        showView(root);
        pump();
    }

    // The last kind below the view, parents before children.
    template <class T>
    std::shared_ptr<T> lastBelow() const
    {
        // Stays null when nothing of the kind is found, so callers assert the result before using
        // it. The search starts at the subviews, which keeps the volume view itself out of it.
        std::shared_ptr<T> found;
        for (auto& sub : view->subviews())
            sub->traverse([&](ui::View& v) {
                // Each match overwrites the one before, so the last one visited is returned.
                if (auto t = std::dynamic_pointer_cast<T>(v.shared_from_this())) found = t;
            });
        return found;
    }

    // Adds a wireless route and waits for the view to hear of it.
    void addWireless(const av::Route& route)
    {
        av::AudioSession::shared()->addRoute(route);
        // ASSERT_TRUE leaves only this helper, not the calling test. With a wireless route already
        // present the condition holds from the start, and the pump() after it is what gives the
        // view time to take in the new route.
        ASSERT_TRUE(pumpUntil([&] { return view->areWirelessRoutesAvailable(); }));
        pump();
    }

    // Touches are given in window coordinates, so the frame is converted before its centre is
    // taken.
    gfx::Point windowCenterOf(const ui::View& v) const
    {
        auto f = frameInWindow(v);
        return {f.midX(), f.midY()};
    }

    // Both are null until build() has run, which is why every test calls it first.
    std::shared_ptr<ui::View> root;
    std::shared_ptr<av::VolumeView> view;
};

TEST_F(VolumeViewTest, TheSliderAndTheOutputVolumeFollowEachOther)
{
    build(ScreenSpec::tabletLandscape());
    auto session = av::AudioSession::shared();
    auto slider = lastBelow<ui::Slider>();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider, view->volumeSlider());
    EXPECT_FLOAT_EQ(float(slider->value()), session->outputVolume());

    // The device's buttons (the session's volume) move the slider.
    for (float v : {0.25f, 0.0f, 1.0f, 0.6f}) {
        session->setOutputVolume(v);
        // There is no pump between setting the volume and reading the slider, so the slider has to
        // follow within the call itself.
        EXPECT_FLOAT_EQ(float(slider->value()), v);
    }

    // Dragging the thumb to either end of the track sets the volume, continuously on the way.
    auto f = frameInWindow(*slider);
    // The loop above ended at 0.6, so the thumb rectangle is asked for at that value; a touch
    // elsewhere on the track might not take hold of the thumb.
    auto thumb = slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), slider->value());
    gfx::Point start{f.origin.x + thumb.midX(), f.midY()};
    std::vector<float> seen;
    // Registered after the loop so that only changes made by the drag are recorded. The callback
    // refers to local variables, so it has to be removed before the test returns.
    auto token = session->addObserver(av::kAudioSessionOutputVolumeKey,
                                      [&](fnd::Object*, const fnd::Change&) { seen.push_back(session->outputVolume()); });
    auto in = input();
    int finger = in.touchDown(start);
    // A small step first: 20 pt on a slider 300 pt wide adds roughly 0.07 to 0.6, which is why the
    // first recorded volume must lie strictly between 0.6 and 1.
    in.touchMove(finger, {start.x + 20, start.y});
    // Going 40 pt past either end checks that the value stops at exactly 1 or 0.
    in.touchMove(finger, {f.maxX() + 40, start.y});
    EXPECT_FLOAT_EQ(session->outputVolume(), 1.0f);
    in.touchMove(finger, {f.origin.x - 40, start.y});
    in.touchUp(finger);
    EXPECT_FLOAT_EQ(session->outputVolume(), 0.0f);
    EXPECT_FLOAT_EQ(float(slider->value()), 0.0f);
    session->removeObserver(token);
    // One change for each of the three moves: a little above 0.6, then 1, then 0.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_GT(seen[0], 0.6f);
    EXPECT_LT(seen[0], 1.0f);
}

TEST_F(VolumeViewTest, TheRouteButtonShowsWithWirelessRoutesAndTheRectanglesMakeRoomForIt)
{
    build(ScreenSpec::tabletLandscape());
    auto button = lastBelow<ui::Button>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button, view->routeButton());
    struct Case {
        bool wireless;
        bool showsButton;
        bool buttonVisible;
        // Centring leaves (40 - 31) / 2 = 4.5, given as 5. With the button showing, the slider
        // ends 8 pt before it: 300 - 44 - 8 = 248.
        gfx::Rect slider;  // 300 x 40: the slider 31 pt high in the middle
    } cases[] = {
        {false, true, false, {0, 5, 300, 31}},
        {true, true, true, {0, 5, 248, 31}},
        {true, false, false, {0, 5, 300, 31}},
        {false, false, false, {0, 5, 300, 31}},
    };
    // The rows share one view and build on each other: the second adds the route, the third keeps
    // it and the fourth takes it away, so the order of the rows matters.
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.wireless << c.showsButton);
        if (c.wireless && !view->areWirelessRoutesAvailable()) addWireless(kLivingRoom);
        if (!c.wireless && view->areWirelessRoutesAvailable()) {
            av::AudioSession::shared()->removeRoute(kLivingRoom.routeID);
            ASSERT_TRUE(pumpUntil([&] { return !view->areWirelessRoutesAvailable(); }));
        }
        view->setShowsRouteButton(c.showsButton);
        pump();
        EXPECT_EQ(!button->isHidden(), c.buttonVisible);
        EXPECT_EQ(view->volumeSliderRectForBounds(view->bounds()), c.slider);
        EXPECT_EQ(view->volumeSlider()->frame(), c.slider);
        // The button keeps its place at the right end, 300 - 44 = 256, even while it is hidden;
        // only the slider's width reacts.
        EXPECT_EQ(view->routeButtonRectForBounds(view->bounds()), gfx::Rect(256, 0, 44, 40));
        EXPECT_EQ(button->frame(), gfx::Rect(256, 0, 44, 40));
    }
    view->setShowsVolumeSlider(false);
    EXPECT_TRUE(view->volumeSlider()->isHidden());
}

TEST_F(VolumeViewTest, TheViewTellsWhenWirelessRoutesComeAndGo)
{
    build(ScreenSpec::tabletLandscape());
    std::vector<bool> notices;
    // Passing the view as the sender limits the observer to notices from this view.
    auto token = fnd::NotificationCenter::defaultCenter().observe(
        av::kVolumeViewWirelessRoutesAvailableDidChangeNotification, view.get(),
        [&](const fnd::Notification&) { notices.push_back(view->areWirelessRoutesAvailable()); });
    auto session = av::AudioSession::shared();
    addWireless(kLivingRoom);
    session->addRoute(kKitchen);  // a second one changes nothing
    session->addRoute({"hdmi-1", "HDMI", av::kAudioSessionPortHDMI});  // not wireless
    // Gives an unwanted notice time to arrive, so that the single entry checked below means
    // something.
    pump(0.1);
    // Kitchen is still there, so wireless routes remain available and no notice is due until it
    // goes as well.
    session->removeRoute(kLivingRoom.routeID);
    pump(0.1);
    EXPECT_EQ(notices, std::vector<bool>({true}));
    session->removeRoute(kKitchen.routeID);
    ASSERT_TRUE(pumpUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices, std::vector<bool>({true, false}));
    EXPECT_TRUE(view->routeButton()->isHidden());
    fnd::NotificationCenter::defaultCenter().remove(token);
}

class PopoverRecorder : public ui::PopoverDelegate {
public:
    void popoverDidDismiss(ui::Popover&) override { ++dismissed; }
    int dismissed = 0;
};

TEST_F(VolumeViewTest, OnTheTabletTheRouteButtonOpensAPopoverWhoseDelegateIsTheView)
{
    build(ScreenSpec::tabletLandscape());
    addWireless(kLivingRoom);
    addWireless(kKitchen);
    auto in = input();
    in.tap(windowCenterOf(*view->routeButton()));
    pump(0.5);
    auto popover = view->routePickerPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    // The cast yields the address of the delegate part of the view, which can differ from the
    // address of the view itself.
    EXPECT_EQ(popover->delegate().get(), static_cast<ui::PopoverDelegate*>(view.get()));
    // One row per route, the picked (built-in) one marked; a tap on "Kitchen" picks it and closes the popover.
    auto content = popover->contentViewController()->view();
    // The built-in route and the two wireless ones.
    ASSERT_EQ(content->subviews().size(), 3u);
    std::shared_ptr<ui::Button> kitchen;
    for (auto& row : content->subviews()) {
        auto b = std::dynamic_pointer_cast<ui::Button>(row);
        ASSERT_TRUE(b);
        // Found by title, so the test does not depend on the order of the wireless rows; only the
        // built-in route is expected to come first.
        if (b->titleForState(0) == "Kitchen") kitchen = b;
    }
    ASSERT_TRUE(kitchen);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::Button>(content->subviews()[0])->isSelected());
    in.tap(windowCenterOf(*kitchen));
    pump(0.5);
    EXPECT_EQ(av::AudioSession::shared()->pickedRoute().routeID, kKitchen.routeID);
    EXPECT_FALSE(popover->isPopoverVisible());
    // The local pointer keeps the popover alive for the visibility check above, while the view
    // must already have dropped its own reference.
    EXPECT_FALSE(view->routePickerPopover());

    // A tap outside closes it too, and the view lets it go.
    in.tap(windowCenterOf(*view->routeButton()));
    pump(0.5);
    ASSERT_TRUE(view->routePickerPopover());
    view->routePickerPopover()->outsideTapped();
    pump(0.5);
    EXPECT_FALSE(view->routePickerPopover());
}

TEST_F(VolumeViewTest, OnThePhoneTheRouteButtonOpensASheetOfTheRoutes)
{
    // The default frame reaches to x = 400; this one ends at 310, which keeps the route button at
    // its right end within reach on the narrower screen.
    build(ScreenSpec::phone(), {10, 300, 300, 40});
    addWireless(kLivingRoom);
    input().tap(windowCenterOf(*view->routeButton()));
    pump(0.5);
    auto sheet = view->routePickerSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The built-in route, Living Room at index 1, and Cancel.
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Living Room");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
    sheet->dismissWithClickedButtonIndex(1, false);
    pump();
    EXPECT_EQ(av::AudioSession::shared()->pickedRoute().routeID, kLivingRoom.routeID);
    EXPECT_FALSE(view->routePickerSheet());
}

TEST_F(VolumeViewTest, ImagesReachThePartsAndTheTrackWarnsAboveTheWarningLevel)
{
    build(ScreenSpec::tabletLandscape());
    auto minimum = picture(15, 10), maximum = picture(16, 10), warning = picture(17, 10);
    auto thumb = picture(24, 24), thumbLit = picture(25, 25), route = picture(44, 44), routeLit = picture(45, 45);
    view->setMinimumVolumeSliderImage(minimum, ui::Control::StateNormal);
    view->setMaximumVolumeSliderImage(maximum, ui::Control::StateNormal);
    view->setVolumeWarningSliderImage(warning);
    view->setVolumeThumbImage(thumb, ui::Control::StateNormal);
    view->setVolumeThumbImage(thumbLit, ui::Control::StateHighlighted);
    view->setRouteButtonImage(route, ui::Control::StateNormal);
    view->setRouteButtonImage(routeLit, ui::Control::StateHighlighted);
    auto slider = view->volumeSlider();
    EXPECT_EQ(slider->minimumTrackImageForState(0), minimum);
    EXPECT_EQ(slider->thumbImageForState(ui::Control::StateHighlighted), thumbLit);
    EXPECT_EQ(view->routeButton()->imageForState(ui::Control::StateHighlighted), routeLit);
    EXPECT_EQ(view->routeButtonImageForState(0), route);
    EXPECT_EQ(view->maximumVolumeSliderImageForState(0), maximum);
    // The change to the warning picture falls between 0.875 and 0.9. The last row drops back to
    // 0.2 to check that the normal picture returns.
    struct Case {
        float volume;
        std::shared_ptr<const gfx::Image> track;
    } cases[] = {{0.5f, maximum}, {0.875f, maximum}, {0.9f, warning}, {1.0f, warning}, {0.2f, maximum}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.volume);
        av::AudioSession::shared()->setOutputVolume(c.volume);
        // Asks the slider and not the view, because the view swaps the picture on the slider as
        // the volume changes.
        EXPECT_EQ(slider->maximumTrackImageForState(0), c.track);
    }
}

}  // namespace
