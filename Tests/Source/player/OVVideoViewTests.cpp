// The picture area on its own: which renderer each device gets, where the picture goes at fit, fill and
// between (4:3 in 16:9, zero and NaN sizes, the portrait override height), the zoom toggled by double tap and
// moved by pinch through real touches on the overlay (and not from a button, and a single tap only once the
// double tap has failed), pausing and its placeholder size, subtitle dimming and hiding, the adjustments that
// reach the GL renderer, the picture-in-picture hand-over, and the external screen's geometry on the window
// the TV-out manager makes for a connected screen. On the tablet (1024 × 768) and the phone (320 × 568).

#include "Source/player/OVVideoView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "Source/media/OVCodecUtil.h"
#include "Source/player/OVSubtitleView.h"
#include "Source/player/OVTVOutManager.h"
#include "Source/player/OVVideoViewTapGestureRecognizer.h"
#include "Source/playback/OVGLVideoOutputView.h"
#include "Source/playback/OVLegacyVideoOutputView.h"
#include "Source/playback/OVPlaybackManager.h"
#include "Source/playback/OVPlayer.h"
#include "Source/playback/OVTVOutSettings.h"
#include "Tests/Support/ScreenFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using testing_support::ScreenSpec;

namespace {

class RecordingDelegate : public OVVideoViewDelegate {
public:
    void videoViewZoomDidChange(OVVideoView& view) override { zooms.push_back(view.zoom()); }
    bool videoViewCanChangeZoom(OVVideoView&) override { return canChange; }
    std::vector<float> zooms;
    bool canChange = true;
};

class VideoViewTest : public testing_support::ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        OVCodecUtil::resetForTesting();
        OVTVOutManager::instance()->resetForTesting();
    }
    void TearDown() override
    {
        if (view) view->setPlayer(nullptr);
        OVTVOutManager::instance()->resetForTesting();
        view.reset();
        overlay.reset();
        root.reset();
        if (facade) facade->stop();
        facade.reset();
        OVPlaybackManager::resetInstanceForTesting();
        OVCodecUtil::resetForTesting();
        ScreenFixture::TearDown();
    }

    // The screen of the spec with a root view holding the video view and, over it, an overlay (as the player
    // screen stacks them), both over the whole window.
    void build(const ScreenSpec& spec, const char* model = nullptr)
    {
        useScreen(spec);
        if (model) {
            auto profile = ui::DeviceProfile::current();
            profile.machineModel = model;
            ui::DeviceProfile::setCurrent(profile);
        }
        OVCodecUtil::resetForTesting();
        root = std::make_shared<ui::View>(gfx::Rect(0, 0, spec.size.width, spec.size.height));
        view = OVVideoView::create(root->bounds());
        overlay = std::make_shared<ui::View>(root->bounds());
        root->addSubview(view);
        root->addSubview(overlay);
        view->setVideoOverlayView(overlay);
        view->setDelegate(delegate);
        showView(root);
        pump();
    }
    // Runs `body` on a tablet and on a phone, each built with a paused 1280x720 picture; with the
    // middle of the screen, where the zoom gestures go.
    void onEachPausedScreen(const std::function<void(gfx::Point centre)>& body)
    {
        for (const ScreenSpec& spec : {ScreenSpec::tabletLandscape(), ScreenSpec::phone()}) {
            SCOPED_TRACE(spec.name);
            build(spec);
            view->pauseWithImage(nullptr, {1280, 720});
            body({spec.size.width / 2, spec.size.height / 2});
        }
    }

    std::shared_ptr<OVPlayer> player()
    {
        if (!facade) facade = OVPlaybackManager::instance()->player();
        return facade;
    }

    std::shared_ptr<ui::View> root, overlay;
    std::shared_ptr<OVVideoView> view;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<OVPlayer> facade;
};

void expectRect(const gfx::Rect& actual, const gfx::Rect& expected, double tolerance = 0)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

// --- the renderer ----------------------------------------------------------------------------------------

TEST_F(VideoViewTest, EachDeviceGetsItsRendererAndOnlyTheGlRendererTakesAdjustments)
{
    struct Case {
        const char* model;
        ScreenSpec spec;
        const char* renderer;
    } cases[] = {
        {"iPad4,1", ScreenSpec::tabletLandscape(), "OVGLVideoOutputView"},
        {"iPhone7,2", ScreenSpec::phone(), "OVGLVideoOutputView"},
        {"x86_64", ScreenSpec::tabletLandscape(), "OVLegacyVideoOutputView"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        build(c.spec);
        auto profile = ui::DeviceProfile::current();
        profile.machineModel = c.model;
        ui::DeviceProfile::setCurrent(profile);
        OVCodecUtil::resetForTesting();
        auto v = OVVideoView::create(gfx::Rect(0, 0, 100, 100));
        ASSERT_TRUE(v->outputView());
        EXPECT_STREQ(v->outputView()->className(), c.renderer);
        // The renderer is the first subview, the subtitles above it; the renderer draws no subtitles itself.
        ASSERT_GE(v->subviews().size(), 2u);
        EXPECT_EQ(v->subviews()[0], v->outputView());
        EXPECT_EQ(v->subviews()[1], std::static_pointer_cast<ui::View>(v->subtitleView()));
        EXPECT_FALSE(v->outputView()->enableSubtitleDisplay());
        EXPECT_TRUE(v->clipsToBounds());

        bool gl = std::string(c.renderer) == "OVGLVideoOutputView";
        EXPECT_EQ(v->supportsAdjustments(), gl);
        v->setBrightness(0.25f);
        v->setContrast(1.5f);
        v->setExposure(-0.5f);
        EXPECT_FLOAT_EQ(v->outputView()->brightness(), 0.25f);
        EXPECT_FLOAT_EQ(v->outputView()->contrast(), 1.5f);
        EXPECT_FLOAT_EQ(v->outputView()->exposure(), -0.5f);
        EXPECT_FLOAT_EQ(v->brightness(), 0.25f);
    }
}

// --- geometry --------------------------------------------------------------------------------------------

TEST_F(VideoViewTest, PictureRectangleFitsFillsAndScalesBetween)
{
    build(ScreenSpec::tabletLandscape());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        gfx::Size picture;
        gfx::Rect bounds;
        float zoom;
        gfx::Rect expected;
    } cases[] = {
        // 4:3 in 16:9: fit leaves bars left and right; fill takes the width and overflows top and bottom alike.
        {"4:3 fit", {640, 480}, {0, 0, 1024, 576}, 0, {128, 0, 768, 576}},
        {"4:3 fill", {640, 480}, {0, 0, 1024, 576}, 1, {0, -96, 1024, 768}},
        {"4:3 half", {640, 480}, {0, 0, 1024, 576}, 0.5f, {64, -48, 896, 672}},
        // The tablet's screen and the phone's, with a 16:9 picture.
        {"tablet fit", {1280, 720}, {0, 0, 1024, 768}, 0, {0, 96, 1024, 576}},
        {"tablet fill", {1280, 720}, {0, 0, 1024, 768}, 1, {-171, 0, 1366, 768}},
        {"phone fit", {1280, 720}, {0, 0, 320, 568}, 0, {0, 194, 320, 180}},
        {"phone fill", {1280, 720}, {0, 0, 320, 568}, 1, {-345, 0, 1010, 568}},
        // Bounds away from the origin keep the picture centred on them.
        {"offset bounds", {640, 480}, {10, 20, 400, 300}, 0, {10, 20, 400, 300}},
        // No size: an empty rectangle at the centre; a side that is not a number: the zero rectangle.
        {"zero width", {0, 480}, {0, 0, 1024, 576}, 0, {512, 288, 0, 0}},
        {"zero height", {640, 0}, {0, 0, 1024, 576}, 1, {512, 288, 0, 0}},
        {"NaN width", {nan, 480}, {0, 0, 1024, 576}, 0, {0, 0, 0, 0}},
        {"NaN height", {640, nan}, {0, 0, 1024, 576}, 1, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->pauseWithImage(nullptr, c.picture);
        expectRect(view->videoFrameForParentBounds(c.bounds, c.zoom), c.expected);
    }
    view->pauseWithImage(nullptr, {0, 0});
    EXPECT_TRUE(std::isnan(view->videoAspectRatio()));
    view->pauseWithImage(nullptr, {640, 480});
    EXPECT_FLOAT_EQ(view->videoAspectRatio(), 4.0f / 3.0f);
    // The visible part is clipped to the bounds (the stored zoom, not the override).
    view->setZoom(1);
    view->setZoomOverride(0);
    expectRect(view->visibleVideoRectForParentBounds({0, 0, 1024, 576}), {0, 0, 1024, 576});
}

TEST_F(VideoViewTest, TheRendererFollowsZoomOverrideAndOverrideHeight)
{
    for (const ScreenSpec& spec : {ScreenSpec::tabletLandscape(), ScreenSpec::phone()}) {
        SCOPED_TRACE(spec.name);
        build(spec);
        view->pauseWithImage(nullptr, {1280, 720});
        view->setNeedsLayout();
        view->layoutIfNeeded();
        const bool tablet = spec.isTablet();
        expectRect(view->outputView()->frame(), tablet ? gfx::Rect(0, 96, 1024, 576) : gfx::Rect(0, 194, 320, 180));

        // setZoom lays out at once.
        view->setZoom(1);
        expectRect(view->outputView()->frame(), tablet ? gfx::Rect(-171, 0, 1366, 768) : gfx::Rect(-345, 0, 1010, 568));

        // The override replaces the zoom at the next layout only.
        view->setZoomOverride(0);
        expectRect(view->outputView()->frame(), tablet ? gfx::Rect(-171, 0, 1366, 768) : gfx::Rect(-345, 0, 1010, 568));
        EXPECT_FLOAT_EQ(view->actualZoom(), 0);
        view->setNeedsLayout();
        view->layoutIfNeeded();
        expectRect(view->outputView()->frame(), tablet ? gfx::Rect(0, 96, 1024, 576) : gfx::Rect(0, 194, 320, 180));

        // An override height lays the picture out as if the view were that tall, centred; not while the zoom
        // is overridden.
        view->setOverrideHeight(240);
        EXPECT_TRUE(view->needsLayout());
        view->layoutIfNeeded();
        expectRect(view->containerRect(), view->bounds());
        view->setZoomOverride(-1);
        const double h = spec.size.height;
        expectRect(view->containerRect(), {0, (h - 240) / 2, spec.size.width, 240});
        view->setZoom(1);
        if (tablet) {
            // Band (0, 264, 1024, 240): filling it takes the whole width, 576 high about its middle (the
            // scale 1024 / 426.67 lands a hair above 2.4, which the integral rectangle rounds outwards).
            expectRect(view->outputView()->frame(), {0, 96, 1024, 576}, 1);
        } else {
            // Band (0, 164, 320, 240): filling it takes its height, 426.7 wide about the middle.
            expectRect(view->outputView()->frame(), {-54, 164, 428, 240});
        }
        view->setOverrideHeight(0);
        view->setZoom(0);
        view->resume();
    }
}

TEST_F(VideoViewTest, LayoutByTransformScalesTheRendererWithoutResizingIt)
{
    build(ScreenSpec::tabletLandscape());
    view->pauseWithImage(nullptr, {1280, 720});
    view->setNeedsLayout();
    view->layoutIfNeeded();
    const gfx::Rect before = view->outputView()->frame();
    view->setLayoutUsingTransform(true);
    EXPECT_TRUE(view->outputView()->layoutUsingTransform());
    view->setZoom(1);
    // Bounds and centre stay; the transform scales 1024 × 576 to 1366 × 768 about the same centre.
    EXPECT_EQ(view->outputView()->bounds().size, before.size);
    auto t = view->outputView()->transform();
    EXPECT_NEAR(t.a, 1366.0 / 1024, 1e-9);
    EXPECT_NEAR(t.d, 768.0 / 576, 1e-9);
    EXPECT_NEAR(t.tx, 0, 1e-9);
    EXPECT_NEAR(t.ty, 0, 1e-9);
    expectRect(view->outputView()->frame(), {-171, 0, 1366, 768}, 1e-6);
    // Back to frames: identity transform, the frame itself resized.
    view->setLayoutUsingTransform(false);
    EXPECT_TRUE(view->outputView()->transform().isIdentity());
    expectRect(view->outputView()->frame(), {-171, 0, 1366, 768});
}

// --- the picture on screen ------------------------------------------------------------------------------

// A 16:9 still, red on its left half and blue on its right.
std::shared_ptr<const gfx::Image> halvesImage()
{
    auto bitmap = gfx::Bitmap::create(160, 90, true);
    uint8_t* bytes = bitmap->mutableBytes();
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            uint8_t* p = bytes + size_t(y) * size_t(bitmap->bytesPerRow()) + size_t(x) * 4;
            p[0] = x < 80 ? 0 : 255, p[1] = 0, p[2] = x < 80 ? 255 : 0, p[3] = 255;  // B, G, R, A
        }
    bitmap->markDirty();
    return gfx::Image::withBitmap(bitmap);
}

TEST_F(VideoViewTest, TheStillIsDrawnFittedOrFilledByEitherRenderer)
{
    const testing_support::Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    struct Case {
        ScreenSpec spec;
        const char* model;
        float zoom;
        gfx::Point bar, left, right;  // a point outside the picture (none at fill), one in each half
    } cases[] = {
        {ScreenSpec::tabletLandscape(), "iPad4,1", 0, {512, 50}, {256, 384}, {768, 384}},
        {ScreenSpec::tabletLandscape(), "iPad4,1", 1, {-1, -1}, {100, 20}, {924, 748}},
        {ScreenSpec::tabletLandscape(), "x86_64", 0, {512, 718}, {256, 384}, {768, 384}},
        {ScreenSpec::phone(), "iPhone7,2", 0, {160, 100}, {80, 284}, {240, 284}},
        {ScreenSpec::phone(), "iPhone7,2", 1, {-1, -1}, {100, 20}, {220, 548}},
        {ScreenSpec::phone(), "x86_64", 1, {-1, -1}, {100, 20}, {220, 548}},
    };
    for (const auto& c : cases) {
        const std::string name = c.spec.name + "-" + c.model + "-zoom" + std::to_string(int(c.zoom));
        SCOPED_TRACE(name);
        build(c.spec, c.model);
        EXPECT_STREQ(view->outputView()->className(),
                     std::string(c.model) == "x86_64" ? "OVLegacyVideoOutputView" : "OVGLVideoOutputView");
        view->pauseWithImage(halvesImage(), {1280, 720});
        view->setZoom(c.zoom);
        frames(0.6);
        if (c.bar.x >= 0) {
            auto bar = pixel(c.bar.x, c.bar.y);
            EXPECT_FALSE(testing_support::near(bar, red, 40) || testing_support::near(bar, blue, 40)) << bar;
        }
        EXPECT_TRUE(testing_support::near(pixel(c.left.x, c.left.y), red, 8)) << pixel(c.left.x, c.left.y);
        EXPECT_TRUE(testing_support::near(pixel(c.right.x, c.right.y), blue, 8)) << pixel(c.right.x, c.right.y);
        EXPECT_TRUE(keep("video-view-" + name + ".png"));
    }
}

// --- pausing ---------------------------------------------------------------------------------------------

TEST_F(VideoViewTest, PausingKeepsThePlaceholderSizeUntilANewerImage)
{
    build(ScreenSpec::tabletLandscape());
    // Without an item, pause keeps the placeholder size it has (zero at first).
    view->pause();
    EXPECT_TRUE(view->paused());
    EXPECT_TRUE(view->outputView()->paused());
    EXPECT_TRUE(view->subtitleView()->isPaused());
    EXPECT_EQ(view->placeholderImageSize(), gfx::Size{});
    // A newer image while paused replaces the older size.
    view->pauseWithImage(nullptr, {640, 480});
    EXPECT_EQ(view->placeholderImageSize(), (gfx::Size{640, 480}));
    view->pauseWithImage(nullptr, {1280, 720});
    EXPECT_EQ(view->placeholderImageSize(), (gfx::Size{1280, 720}));
    // A second plain pause changes nothing.
    view->pause();
    EXPECT_EQ(view->placeholderImageSize(), (gfx::Size{1280, 720}));
    view->resume();
    EXPECT_FALSE(view->paused());
    EXPECT_FALSE(view->outputView()->paused());
    EXPECT_FALSE(view->subtitleView()->isPaused());
    // Resuming fades the text frozen during the pause.
    EXPECT_TRUE(view->subtitleView()->blurInProgress());
    // The placeholder size is kept for the layout while there is no item.
    EXPECT_EQ(view->videoSize(), (gfx::Size{1280, 720}));
}

TEST_F(VideoViewTest, ResetLeavesThePausedStateAndDetachesThePlayer)
{
    build(ScreenSpec::phone());
    view->setPlayer(player());
    EXPECT_EQ(view->currentPlayer(), player());
    EXPECT_EQ(OVTVOutManager::instance()->delegate(), std::static_pointer_cast<OVTVOutManagerDelegate>(view));
    view->pauseWithImage(nullptr, {640, 480});
    view->reset();
    EXPECT_FALSE(view->paused());
    EXPECT_FALSE(view->outputView()->paused());
    EXPECT_FALSE(view->subtitleView()->isPaused());
    EXPECT_EQ(view->currentPlayer(), nullptr);
    EXPECT_EQ(OVTVOutManager::instance()->delegate(), nullptr);
    EXPECT_FALSE(player()->hasObservers("presentationSize"));
    EXPECT_FALSE(player()->hasObservers("currentItem"));
}

// --- zoom gestures ---------------------------------------------------------------------------------------

TEST_F(VideoViewTest, DoubleTapTogglesBetweenFitAndFill)
{
    onEachPausedScreen([&](gfx::Point centre) {
        struct Case {
            float from, to;
        } cases[] = {{0.3f, 0}, {0.5f, 1}, {1, 0}, {0, 1}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.from);
            view->setZoom(c.from);
            delegate->zooms.clear();
            input().tap(centre, 2);
            frames(0.3);
            EXPECT_FLOAT_EQ(view->zoom(), c.to);
            ASSERT_EQ(delegate->zooms.size(), 1u);
            EXPECT_FLOAT_EQ(delegate->zooms[0], c.to);
            // The animation ended: the renderer is placed by its frame again, at the new zoom.
            EXPECT_FALSE(view->layoutUsingTransform());
            EXPECT_TRUE(view->outputView()->transform().isIdentity());
            expectRect(view->outputView()->frame(), view->videoFrameForParentBounds(view->bounds(), c.to));
            input().wait(0.5);
        }
    });
}

TEST_F(VideoViewTest, ADoubleTapOnAButtonOrAgainstTheDelegateDoesNotZoom)
{
    build(ScreenSpec::tabletLandscape());
    auto button = std::make_shared<ui::Button>(gfx::Rect(20, 20, 80, 44));
    overlay->addSubview(button);
    pump();
    view->setZoom(0);
    struct Case {
        const char* what;
        bool canChange;  // what the delegate answers
        gfx::Point at;
        float zoom;
    };
    // The same double tap on the overlay's background zooms once the delegate allows it.
    for (const Case& c : {Case{"on the button", true, {60, 42}, 0}, Case{"refused by the delegate", false, {512, 384}, 0},
                          Case{"allowed by the delegate", true, {512, 384}, 1}}) {
        SCOPED_TRACE(c.what);
        delegate->canChange = c.canChange;
        input().tap(c.at, 2);
        frames(0.3);
        EXPECT_FLOAT_EQ(view->zoom(), c.zoom);
        if (c.zoom == 0) {
            EXPECT_TRUE(delegate->zooms.empty());
        }
        input().wait(0.5);
    }
}

TEST_F(VideoViewTest, TwoQuickTapsThatAreNotOneDoubleTapDoNotZoom)
{
    // A tap on a control (Play) and then one elsewhere on the picture to show the controls, or two
    // taps far apart: each tap is its own, however soon the second comes after the first.
    build(ScreenSpec::tabletLandscape());
    auto button = std::make_shared<ui::Button>(gfx::Rect(20, 20, 80, 44));
    overlay->addSubview(button);
    pump();
    struct Case {
        const char* what;
        gfx::Point first, second;
        float zoom;
    };
    for (const Case& c : {Case{"a control, then the picture", {60, 42}, {200, 150}, 0},
                          Case{"the picture, then a control", {200, 150}, {60, 42}, 0},
                          Case{"two places far apart on the picture", {512, 384}, {200, 150}, 0},
                          Case{"one place on the picture twice", {512, 384}, {516, 381}, 1}}) {
        SCOPED_TRACE(c.what);
        view->setZoom(0);
        delegate->zooms.clear();
        auto simulator = input();
        for (gfx::Point at : {c.first, c.second}) {
            const int finger = simulator.touchDown(at);
            simulator.wait(0.05);
            simulator.touchUp(finger);
            simulator.wait(0.1);
        }
        frames(0.3);
        EXPECT_FLOAT_EQ(view->zoom(), c.zoom);
        EXPECT_EQ(delegate->zooms.empty(), c.zoom == 0);
        simulator.wait(0.5);
    }
}

TEST_F(VideoViewTest, TheOverlaysSingleTapWaitsForTheDoubleTapToFail)
{
    build(ScreenSpec::phone());
    int singles = 0;
    auto single = std::make_shared<ui::TapGestureRecognizer>();
    single->addTarget([&](ui::GestureRecognizer& r) {
        if (r.state() == ui::GestureState::Recognized) ++singles;
    });
    overlay->addGestureRecognizer(single);

    auto simulator = input();
    int finger = simulator.touchDown({160, 284});
    simulator.wait(0.05);
    simulator.touchUp(finger);
    // Lifted: the single tap has not acted yet, as a second tap may follow.
    EXPECT_EQ(singles, 0);
    simulator.wait(0.5);
    EXPECT_EQ(singles, 1);
    EXPECT_FLOAT_EQ(view->zoom(), 0);

    // A double tap zooms and the single tap never acts.
    simulator.tap({160, 284}, 2);
    frames(0.5);
    EXPECT_EQ(singles, 1);
    EXPECT_FLOAT_EQ(view->zoom(), 1);
}

TEST_F(VideoViewTest, PinchMovesTheZoomFromWhereItBegan)
{
    onEachPausedScreen([&](gfx::Point centre) {
        struct Case {
            double from, to;  // finger distance: the final scale is to / from
            float zoom;
        } cases[] = {
            {100, 150, 1.0f},   // 0.4 + 0.65, clamped
            {100, 80, 0.01f},   // 0.4 - 0.26 × 1.5
            {100, 50, 0.0f},    // clamped
            {100, 110, 0.53f},  // 0.4 + 0.13
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.to);
            view->setZoom(0.4f);
            delegate->zooms.clear();
            input().pinch(centre, c.from, c.to, 0.3);
            pump();
            EXPECT_NEAR(view->zoom(), c.zoom, 1e-5);
            ASSERT_FALSE(delegate->zooms.empty());
            EXPECT_NEAR(delegate->zooms.back(), c.zoom, 1e-5);
            expectRect(view->outputView()->frame(), view->videoFrameForParentBounds(view->bounds(), view->zoom()));
            input().wait(0.5);
        }
        // Refused by the delegate: the zoom stays.
        delegate->canChange = false;
        view->setZoom(0.4f);
        input().pinch(centre, 100, 150, 0.3);
        pump();
        EXPECT_FLOAT_EQ(view->zoom(), 0.4f);
        delegate->canChange = true;
    });
}

// --- subtitles and picture in picture --------------------------------------------------------------------

TEST_F(VideoViewTest, SubtitlesDimHideAndShow)
{
    build(ScreenSpec::tabletLandscape());
    EXPECT_DOUBLE_EQ(view->subtitleView()->alpha(), 1.0);
    view->setSubtitleDimmed(true);
    EXPECT_DOUBLE_EQ(view->subtitleView()->alpha(), 0.5);
    view->hideSubtitles();
    frames(0.3);
    EXPECT_FLOAT_EQ(view->subtitleAlpha(), 0);
    EXPECT_DOUBLE_EQ(view->subtitleView()->alpha(), 0);
    view->showSubtitles();
    frames(0.4);
    EXPECT_DOUBLE_EQ(view->subtitleView()->alpha(), 0.5);
    view->setSubtitleDimmed(false);
    EXPECT_DOUBLE_EQ(view->subtitleView()->alpha(), 1.0);

    // The subtitles lie over the view with their text against the picture's bottom edge.
    view->pauseWithImage(nullptr, {1280, 720});
    view->setNeedsLayout();
    view->layoutIfNeeded();
    expectRect(view->subtitleView()->frame(), view->bounds());
    EXPECT_DOUBLE_EQ(view->subtitleView()->preferredSubtitleTopPosition(), 96 + 576);
}

TEST_F(VideoViewTest, PictureInPictureTakesTheSubtitlesAlong)
{
    build(ScreenSpec::tabletLandscape());
    view->enterPictureInPicture();
    EXPECT_TRUE(view->subtitleView()->isHidden());
    EXPECT_TRUE(view->outputView()->enableSubtitleDisplay());
    view->leavePictureInPicture();
    EXPECT_FALSE(view->subtitleView()->isHidden());
    EXPECT_FALSE(view->outputView()->enableSubtitleDisplay());
}

// --- TV out ----------------------------------------------------------------------------------------------

class VideoViewTVOutTest : public VideoViewTest {
protected:
    // A 1920 × 1080 external screen connected; once the manager's throttled check has run, its window is
    // the external window.
    void connect(ui::ScreenMode mode = {{1920, 1080}, 1.0})
    {
        tv = ui::Screen::connectExternalScreen({mode}, 0, 0);
        settleChecks();
        external = OVTVOutManager::instance()->window();
    }
    void disconnect()
    {
        tv->disconnect();
        settleChecks();
    }
    // Moves on until no throttled check of the manager waits any more.
    void settleChecks()
    {
        for (int i = 0; i < 100 && OVTVOutManager::instance()->checkPending(); ++i) frames(0.1);
    }
    void useTVDevice()
    {
        build(ScreenSpec::tabletLandscape());
        auto profile = ui::DeviceProfile::current();
        profile.machineModel = "x86_64";
        ui::DeviceProfile::setCurrent(profile);
        OVCodecUtil::resetForTesting();
    }
    std::shared_ptr<ui::Screen> tv;
    std::shared_ptr<ui::Window> external;
};

TEST_F(VideoViewTVOutTest, TheExternalPictureTakesTheChosenAspectAndGivesUpTheOverscan)
{
    useTVDevice();
    connect();
    ASSERT_TRUE(external);
    view->setPlayer(player());
    ASSERT_TRUE(view->tvOutActive());
    ASSERT_TRUE(view->tvOutOutputView());
    EXPECT_STREQ(view->tvOutOutputView()->className(), "OVLegacyVideoOutputView");
    EXPECT_FLOAT_EQ(view->defaultTvOutAspect(), 1920.0f / 1080.0f);
    view->pauseWithImage(nullptr, {640, 480});  // a 4:3 picture

    struct Case {
        int32_t aspect;
        double boundsHeight;  // 1080 / B, B = wanted aspect / (16 / 9)
        double scaleY;        // B × 0.9
        gfx::Rect picture;    // the 4:3 picture fitted into 1920 × boundsHeight
    } cases[] = {
        {0, 1080, 0.9, {240, 0, 1440, 1080}},
        {1, 1080, 0.9, {240, 0, 1440, 1080}},
        {2, 1200, 0.81, {160, 0, 1600, 1200}},
        {3, 1440, 0.675, {0, 0, 1920, 1440}},
        {4, 1536, 0.6328125, {0, 48, 1920, 1440}},
    };
    view->setTvOutOverscanCompensation(0.1f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aspect);
        view->setTvOutAspectRatio(c.aspect);
        EXPECT_TRUE(view->needsLayout());
        view->layoutIfNeeded();
        auto container = view->tvOutContainer();
        ASSERT_TRUE(container);
        EXPECT_EQ(container->superview(), std::static_pointer_cast<ui::View>(external));
        expectRect(container->bounds(), {0, 0, 1920, c.boundsHeight}, 1e-3);
        auto t = container->transform();
        EXPECT_NEAR(t.a, 0.9, 1e-6);
        EXPECT_NEAR(t.d, c.scaleY, 1e-6);
        // Whatever the aspect, the container covers the screen less the overscan share, centred.
        expectRect(container->frame(), {96, 54, 1728, 972}, 1e-3);
        expectRect(view->tvOutOutputView()->frame(), c.picture, 1.0);
        // The subtitles are on the external screen, against the picture's bottom edge, scaled to it.
        EXPECT_EQ(view->subtitleView()->superview(), container);
        expectRect(view->subtitleView()->frame(), container->bounds());
        EXPECT_DOUBLE_EQ(view->subtitleView()->preferredSubtitleTopPosition(), view->tvOutOutputView()->frame().maxY());
    }
    EXPECT_EQ(OVTVOutSettings::instance()->aspectRatio(), 4);
    EXPECT_FLOAT_EQ(OVTVOutSettings::instance()->overscanCompensation(), 0.1f);
    // 1920 wide against the tablet's 1024.
    EXPECT_DOUBLE_EQ(view->subtitleView()->extraSubtitleScaleAdjustment(), 1920.0 / 1024.0);
    // The device picture is frozen meanwhile.
    EXPECT_TRUE(view->outputView()->paused());

    // A view made later reads the stored choices.
    auto later = OVVideoView::create();
    EXPECT_EQ(later->tvOutAspectRatio(), 4);
    EXPECT_FLOAT_EQ(later->tvOutOverscanCompensation(), 0.1f);
}

TEST_F(VideoViewTVOutTest, AnAutomaticAspectUsesTheScreenModesPixelShape)
{
    useTVDevice();
    // 1440 × 1080 pixels of 4:3 shape: a 16:9 screen.
    connect({{1440, 1080}, 4.0 / 3.0});
    ASSERT_TRUE(external);
    view->setPlayer(player());
    EXPECT_FLOAT_EQ(view->defaultTvOutAspect(), 1.0f);
    EXPECT_FLOAT_EQ(view->tvOutAspectRatioAsFloat(), 1.0f);
    view->setTvOutAspectRatio(3);
    EXPECT_FLOAT_EQ(view->tvOutAspectRatioAsFloat(), 4.0f / 3.0f);
    view->setTvOutAspectRatio(7);
    EXPECT_FLOAT_EQ(view->tvOutAspectRatioAsFloat(), 1.0f);
}

TEST_F(VideoViewTVOutTest, TVOutKeepsSubtitlesAtFullStrengthAndEndsWithTheScreenOrThePlayer)
{
    useTVDevice();
    view->setPlayer(player());
    EXPECT_FALSE(view->tvOutActive());
    // Connecting while attached starts TV out at once.
    connect();
    ASSERT_TRUE(view->tvOutActive());
    view->setSubtitleDimmed(true);
    EXPECT_DOUBLE_EQ(view->subtitleView()->alpha(), 1.0);
    view->hideSubtitles();
    frames(0.3);
    EXPECT_DOUBLE_EQ(view->subtitleView()->alpha(), 1.0);
    EXPECT_FLOAT_EQ(view->subtitleAlpha(), 1.0f);

    // The screen goes: the subtitles come back on top of the device picture, which plays again.
    disconnect();
    EXPECT_FALSE(view->tvOutActive());
    EXPECT_FALSE(view->tvOutOutputView());
    EXPECT_EQ(view->subtitleView()->superview(), std::static_pointer_cast<ui::View>(view));
    EXPECT_EQ(view->subviews().back(), std::static_pointer_cast<ui::View>(view->subtitleView()));
    EXPECT_DOUBLE_EQ(view->subtitleView()->extraSubtitleScaleAdjustment(), 1.0);
    EXPECT_FALSE(view->outputView()->paused());

    // Again, then detaching the player gives up the manager and takes the picture back.
    connect();
    ASSERT_TRUE(view->tvOutActive());
    view->pause();
    view->setPlayer(nullptr);
    EXPECT_EQ(OVTVOutManager::instance()->delegate(), nullptr);
    EXPECT_FALSE(view->tvOutActive());
    // Paused: the device picture stays frozen.
    EXPECT_TRUE(view->outputView()->paused());
    // Attaching again while the screen is there starts TV out at once.
    view->setPlayer(player());
    EXPECT_TRUE(view->tvOutActive());
}

TEST_F(VideoViewTVOutTest, AWindowWithoutASizeLeavesTheContainerButMovesTheSubtitles)
{
    useTVDevice();
    connect({{0, 0}, 1.0});
    view->setPlayer(player());
    ASSERT_TRUE(view->tvOutActive());
    view->setNeedsLayout();
    view->layoutIfNeeded();
    expectRect(view->tvOutContainer()->bounds(), {0, 0, 0, 0});
    EXPECT_TRUE(view->tvOutContainer()->transform().isIdentity());
    EXPECT_EQ(view->subtitleView()->superview(), view->tvOutContainer());
    EXPECT_FLOAT_EQ(view->tvOutAspectRatioAsFloat(), 1.0f);
}

TEST_F(VideoViewTVOutTest, OnTheDefaultDeviceAScreenLeavesThePictureWhereItIs)
{
    build(ScreenSpec::tabletLandscape());  // the default tablet: no video output of its own
    view->setPlayer(player());
    tv = ui::Screen::connectExternalScreen({1920, 1080});
    frames(OVTVOutManager::kCheckInterval + 0.5);
    EXPECT_FALSE(OVTVOutManager::instance()->window());
    EXPECT_FALSE(view->tvOutActive());
    EXPECT_FALSE(view->tvOutOutputView());
    EXPECT_EQ(view->subtitleView()->superview(), std::static_pointer_cast<ui::View>(view));
    EXPECT_TRUE(tv->windows().empty());
    EXPECT_EQ(OVTVOutManager::instance()->lastTVOutCheck(), 0);
}

}  // namespace
