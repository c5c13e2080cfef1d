// The gradient view's borders, gradient and highlighted colours, checked by pixels against
// pictures drawn straight with Cairo; the progress band's widths and layout passes; the
// cross-fading image view under the manual clock; the block animation delegate; run shadows.

#include "Source/ui-framework/OVLayout.h"
#include "Source/ui-framework/OVLinearGradientView.h"
#include "Source/widgets/OVAnimationBlockDelegate.h"
#include "Source/widgets/OVCellProgressGradientView.h"
#include "Source/widgets/OVImageView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/CollectionCell.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/TableCell.h"
#include "Tests/Support/ManualClockTest.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/KeepRender.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using testing_support::Pixel;
using testing_support::pixelAt;
using testing_support::pixelNear;
using testing_support::keepRender;
using testing_support::pixelOf;

namespace {

void setSource(cairo_t* cr, const gfx::Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// Six different, fully saturated colours, so a pixel that lands in the wrong band cannot equal the
// expected one. The Cairo gradient stops in the first test repeat kStart and kEnd as plain numbers
// and have to change together with them.
const gfx::Color kStart{1, 0, 0}, kEnd{0, 0, 1}, kLeft{0, 1, 0}, kRight{1, 1, 0}, kTop{0, 1, 1}, kBottom{1, 0, 1};

}  // namespace

// The whole-picture comparison catches a drift anywhere in the gradient, while the single pixels
// at the end show which corner rule broke when it fails.
TEST(OVLinearGradientView, BordersThenTheGradientInsideThem)
{
    auto view = std::make_shared<OVLinearGradientView>(gfx::Rect(0, 0, 20, 10));
    EXPECT_FALSE(view->isOpaque());
    view->setStartColor(kStart);
    view->setEndColor(kEnd);
    view->setLeftBorderColor(kLeft);
    view->setRightBorderColor(kRight);
    view->setTopBorderColor(kTop);
    view->setBottomBorderColor(kBottom);
    // The same view serves both rounds and keeps its colours, so the second round also shows that
    // changing the orientation alone changes the drawing.
    for (int orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        view->setOrientation(orientation);
        auto picture = ui::Renderer::render(*view, 2);
        keepRender(*view, "gradient-borders-" + std::to_string(orientation) + ".png");

        // The same picture straight with Cairo: bottom across the full width, the sides above
        // it, the top between the sides, the gradient in what is left.
        auto expected = gfx::Context::makeImage({20, 10}, 2);
        cairo_t* cr = expected->cairo();
        auto box = [&](const gfx::Color& c, double x, double y, double w, double h) {
            setSource(cr, c);
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        };
        // The four boxes do not overlap, so their order does not matter. The bottom takes y 9 to
        // 10 over all 20 points, the sides stop at y 9, and the top runs from x 1 to 19, which
        // leaves 18 by 8 points at (1, 1) for the gradient.
        box(kBottom, 0, 9, 20, 1);
        box(kLeft, 0, 0, 1, 9);
        box(kRight, 19, 0, 1, 9);
        box(kTop, 1, 0, 18, 1);
        // The gradient line spans the inner rectangle and not the view's bounds: x 1 to 19 for
        // orientation 0, y 1 to 9 for orientation 1. Ends placed on the outer edges would shift
        // the colours inside the borders.
        cairo_pattern_t* g = orientation == 0 ? cairo_pattern_create_linear(1, 1, 19, 1)
                                              : cairo_pattern_create_linear(1, 1, 1, 9);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 0, 0, 1);
        cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 1, 1);
        cairo_rectangle(cr, 1, 1, 18, 8);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        // The context holds its own reference to the pattern it uses as source, so this gives back
        // just the one from the create call.
        cairo_pattern_destroy(g);
        EXPECT_TRUE(testing_support::picturesMatch(picture->surface(), expected->surface(),
                                                   "gradient-borders-" + std::to_string(orientation), 1));
        // Spot checks of the rule: the bottom line reaches both corners, the sides stop above it.
        EXPECT_EQ(pixelAt(*picture, 0.2, 9.5), pixelOf(kBottom));
        // Positions are in points, not pixels: at scale 2 the picture is 40 pixels wide, and 19.8
        // falls in its last column.
        EXPECT_EQ(pixelAt(*picture, 19.8, 9.5), pixelOf(kBottom));
        EXPECT_EQ(pixelAt(*picture, 0.2, 8.5), pixelOf(kLeft));
        EXPECT_EQ(pixelAt(*picture, 19.8, 0.2), pixelOf(kRight));
        EXPECT_EQ(pixelAt(*picture, 1.2, 0.2), pixelOf(kTop));
    }
}

// Walks one view through three states: no colours, two equal ones, and a start without an end. An
// unset colour is an empty optional, which is not the same as a clear colour being set.
TEST(OVLinearGradientView, EqualColoursFillAndMissingColoursDrawNothing)
{
    auto view = std::make_shared<OVLinearGradientView>(gfx::Rect(0, 0, 10, 10));
    // With neither colour set the view leaves its pixels untouched, so the middle stays fully
    // transparent.
    EXPECT_EQ(pixelAt(*ui::Renderer::render(*view), 5, 5), Pixel{});
    view->setStartColor(gfx::Color(0, 0.5, 0));
    view->setEndColor(gfx::Color(0, 0.5, 0));
    auto picture = ui::Renderer::render(*view);
    // Opposite corners of the 10 by 10 view: with equal colours the fill has to reach both without
    // any change on the way.
    EXPECT_EQ(pixelAt(*picture, 0, 0), pixelOf({0, 0.5, 0}));
    EXPECT_EQ(pixelAt(*picture, 9, 9), pixelOf({0, 0.5, 0}));
    // Start alone: a gradient towards clear.
    view->setEndColor(std::nullopt);
    // The alpha falls in a straight line over 10 points. Sampled at pixel centres, column 0 is
    // near 0.95 * 255 = 242 and column 9 near 0.05 * 255 = 13, so the limits of 200 and 30 leave
    // room for rounding.
    picture = ui::Renderer::render(*view);
    EXPECT_GT(pixelAt(*picture, 0, 5).a, 200);
    EXPECT_LT(pixelAt(*picture, 9, 5).a, 30);
}

TEST(OVLinearGradientView, TheSwipeableCellShadowLooksAsTheGradientLayerDrewIt)
{
    // Before, the edge shadow was a gradient layer from the start colour at the left edge to
    // the end colour at the right one.
    class LayerGradient : public ui::View {
    public:
        // The gradient layer is handed to the base as the view's own layer, which is what makes
        // the static_cast in the body valid.
        LayerGradient() : ui::View(gfx::Rect(0, 0, 10, 44), std::make_shared<ui::GradientLayer>())
        {
            auto& g = static_cast<ui::GradientLayer&>(*layer());
            g.setColors({gfx::Color(0, 0, 0, 0.3), gfx::Color(0, 0, 0, 0)});
            // Start and end points are fractions of the layer's size. Both have y 0.5, so the
            // colour changes along x alone and matches the Horizontal orientation of the other
            // view.
            g.setStartPoint({0, 0.5});
            g.setEndPoint({1, 0.5});
        }
    };
    auto before = std::make_shared<LayerGradient>();
    auto now = std::make_shared<OVLinearGradientView>(gfx::Rect(0, 0, 10, 44));
    now->setOrientation(OVLinearGradientView::Horizontal);
    now->setStartColor(gfx::Color(0, 0, 0, 0.3));
    now->setEndColor(gfx::Color(0, 0, 0, 0));
    // Both scales are compared because the position of the pixel centres along the 10 points, and
    // so the sampled colours, differ between them.
    for (double scale : {1.0, 2.0}) {
        auto a = ui::Renderer::render(*before, scale), b = ui::Renderer::render(*now, scale);
        EXPECT_TRUE(testing_support::picturesMatch(b->surface(), a->surface(), "swipe-shadow", 1)) << scale;
    }
}

// The view is told nothing about the cell's state directly. The test changes the cell and expects
// the view, which sits inside the content view, to pick its colours accordingly.
TEST(OVLinearGradientView, HighlightedColoursWhileTheCellIsHighlightedOrSelected)
{
    auto cell = std::make_shared<ui::TableCell>();
    cell->setFrame({0, 0, 100, 44});
    // Laid out before the gradient view goes in, so that the content view has its frame and the
    // sample points below fall where expected.
    cell->layoutIfNeeded();
    auto view = std::make_shared<OVLinearGradientView>(gfx::Rect(10, 10, 40, 20));
    view->setStartColor(kStart);
    view->setEndColor(kStart);
    view->setBottomBorderColor(kBottom);
    // Start and end are equal in both colour sets, so the fill is flat and a single pixel is
    // enough to tell which set was used.
    view->setHighlightedStartColor(kEnd);
    view->setHighlightedEndColor(kEnd);
    view->setHighlightedBottomBorderColor(std::nullopt);  // falls back to the normal one
    cell->contentView()->addSubview(view);

    struct Step {
        bool highlighted, selected;
        gfx::Color fill;
    };
    // Highlighted and selected are tried one at a time, with a plain step after each, so a view
    // that stays stuck in the highlighted colours fails on the way back.
    for (Step s : {Step{false, false, kStart}, Step{true, false, kEnd}, Step{false, false, kStart},
                   Step{false, true, kEnd}, Step{false, false, kStart}}) {
        SCOPED_TRACE(std::to_string(s.highlighted) + std::to_string(s.selected));
        cell->setHighlighted(s.highlighted, false);
        cell->setSelected(s.selected, false);
        EXPECT_EQ(view->isShowingHighlightedColors(), s.highlighted || s.selected);
        auto picture = ui::Renderer::render(*cell, 2);
        if (s.highlighted) keepRender(*cell, "gradient-in-highlighted-cell.png");
        // The view covers (10, 10) to (50, 30) of the cell. Its middle is (30, 20), and y 29.5
        // lies in the one-point bottom border, which keeps the normal colour in each step because
        // no highlighted one is set.
        EXPECT_EQ(pixelAt(*picture, 30, 20), pixelOf(s.fill));
        EXPECT_EQ(pixelAt(*picture, 30, 29.5), pixelOf(kBottom));
    }
}

// The same rule under another cell class: being highlighted or being selected is enough on its
// own, and clearing both brings the normal colours back.
TEST(OVLinearGradientView, HighlightedColoursInsideACollectionCellToo)
{
    auto cell = std::make_shared<ui::CollectionCell>(gfx::Rect(0, 0, 100, 100));
    cell->layoutIfNeeded();
    auto view = std::make_shared<OVLinearGradientView>(gfx::Rect(10, 10, 40, 20));
    view->setStartColor(kStart);
    view->setEndColor(kStart);
    view->setHighlightedStartColor(kEnd);
    view->setHighlightedEndColor(kEnd);
    cell->contentView()->addSubview(view);
    EXPECT_EQ(pixelAt(*ui::Renderer::render(*cell), 30, 20), pixelOf(kStart));
    cell->setHighlighted(true);
    EXPECT_EQ(pixelAt(*ui::Renderer::render(*cell), 30, 20), pixelOf(kEnd));
    cell->setHighlighted(false);
    cell->setSelected(true);
    EXPECT_EQ(pixelAt(*ui::Renderer::render(*cell), 30, 20), pixelOf(kEnd));
    cell->setSelected(false);
    EXPECT_EQ(pixelAt(*ui::Renderer::render(*cell), 30, 20), pixelOf(kStart));
}

// --- progress -------------------------------------------------------------------------------------

TEST(OVCellProgressGradientView, BandWidthsFollowTheEasing)
{
    // At 400 points wide, a progress of 0.1 is exactly 40 points. From there the expected width is
    // progress times 400; below it the eased width is larger, for example 30.8 instead of 20
    // points at 0.05.
    auto view = OVCellProgressGradientView::make(gfx::Rect(0, 0, 400, 20));
    EXPECT_EQ(view->tag(), -13);
    EXPECT_TRUE(view->clipsToBounds());
    EXPECT_TRUE(view->progressTop()->clipsToBounds());
    // Frames come out of the layout rounded up to the half point.
    struct Case {
        float progress;
        double width;
    } cases[] = {{0.05f, 30.8}, {0, 0}, {0.1f, 40}, {0.5f, 200}, {1, 400}, {0.7f, 280}};
    // The cases run on one view and go down as well as up, so a width left over from the case
    // before would show, as at 0 after 0.05.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        view->setProgress(c.progress);
        view->layoutIfNeeded();
        double w = view->progressTop()->frame().size.width;
        // The slack is uneven because rounding goes upwards: 30.8 comes out as 31, within 30.75
        // and 31.3.
        EXPECT_GE(w, c.width - 0.05);
        EXPECT_LE(w, c.width + 0.5);
        if (c.width == 0) { EXPECT_EQ(w, 0); }  // no band at all, not a rounded-up hair
        EXPECT_EQ(view->progressTop()->frame().size.height, 20);
        // The head stays 40 points wide and the rest starts right after it, whatever the progress.
        // Just the clipping width of progressTop changes, so at 0.05 the band shows the first 31
        // points of the head and none of the rest.
        EXPECT_EQ(view->progressGradient()->frame(), gfx::Rect(0, 0, 40, 20));
        EXPECT_EQ(view->progressRest()->frame(), gfx::Rect(40, 0, 360, 20));
    }
    // Below 40 pt the band grows fastest at the start: more than linear all the way.
    for (float p : {0.01f, 0.02f, 0.04f, 0.08f}) EXPECT_GT(OVCellProgressGradientView::easedFraction(p, 400), p);
    EXPECT_EQ(OVCellProgressGradientView::easedFraction(0.3, 0), 0.3);  // zero width: the progress itself
}

TEST(OVCellProgressGradientView, EachChangeLaysOutOnceAndTheSameValueNotAtAll)
{
    auto view = OVCellProgressGradientView::make(gfx::Rect(0, 0, 400, 20));
    view->setProgress(0.5f);
    // Clears the pending layout first, or the needsLayout check below could not tell an old
    // request from a new one.
    view->layoutIfNeeded();
    // The layout object itself is compared: setting an equal value has to keep it, and a different
    // value has to replace it.
    auto layout = view->layout();
    view->setProgress(0.5f);
    EXPECT_FALSE(view->needsLayout());
    EXPECT_EQ(view->layout(), layout);
    // A smaller value is laid out too (no "last visible" value holds it back).
    view->setProgress(0.3f);
    EXPECT_TRUE(view->needsLayout());
    EXPECT_NE(view->layout(), layout);
    view->layoutIfNeeded();
    // 0.3 * 400 is 120 points, plus at most half a point from rounding up.
    EXPECT_GE(view->progressTop()->frame().size.width, 120);
    EXPECT_LE(view->progressTop()->frame().size.width, 120.5);
}

TEST(OVCellProgressGradientView, ProgressOutsideZeroToOneIsClamped)
{
    auto view = OVCellProgressGradientView::make(gfx::Rect(0, 0, 400, 20));
    struct Case {
        float in, stored;
        double width;
    } cases[] = {{-0.05f, 0, 0}, {-0.1f, 0, 0}, {-3, 0, 0}, {1.5f, 1, 400}, {NAN, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Starts each case from a visible band of 240 points, so that an ignored value would leave
        // the wrong width behind.
        view->setProgress(0.6f);
        view->layoutIfNeeded();
        view->setProgress(c.in);
        EXPECT_EQ(view->progress(), c.stored);
        view->layoutIfNeeded();
        double w = view->progressTop()->frame().size.width;
        EXPECT_TRUE(std::isfinite(w));
        // Exact, unlike the eased widths: 0 and 400 already lie on half points, so rounding cannot
        // move them.
        EXPECT_EQ(w, c.width);
    }
}

TEST(OVCellProgressGradientView, DrawsTheGradientHeadAndTheSolidRest)
{
    auto view = OVCellProgressGradientView::make(gfx::Rect(0, 0, 400, 20));
    // White with zero alpha, so that the way of mixing shows. Half-way to the end colour the
    // average is (0.5, 0.75, 1) at alpha 0.5; mixing premultiplied values would lose the red
    // altogether.
    view->setProgressStartColor(gfx::Color(1, 1, 1, 0));
    view->setProgressEndColor(gfx::Color(0, 0.5, 1));
    EXPECT_EQ(view->progressEndColor(), gfx::Color(0, 0.5, 1));
    // The rest takes its colour from the progress end colour, so the red set here must not turn up
    // in the samples beyond 40 points.
    view->progressRest()->setBackgroundColor(gfx::Color(1, 0, 0));  // ignored
    view->setProgress(0.5f);
    view->layoutIfNeeded();
    auto picture = ui::Renderer::render(*view, 2);
    keepRender(*view, "progress-0.5.png");
    // The first pixel's centre lies 0.25 points into a 40 point ramp, which gives an alpha of
    // about 1.6 out of 255 and not exactly 0.
    EXPECT_LE(pixelAt(*picture, 0.2, 10).a, 3);  // gradient start: clear
    // Half-way, with the colours mixed unpremultiplied as Cairo mixes them.
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 20, 10), pixelOf({0.5, 0.75, 1, 0.5}), 3));
    EXPECT_EQ(pixelAt(*picture, 100, 10), pixelOf({0, 0.5, 1}));                    // the rest
    // At 0.5 the band ends at 200 points, and this sample and the next lie one point on either
    // side of that edge.
    EXPECT_EQ(pixelAt(*picture, 199, 10), pixelOf({0, 0.5, 1}));
    EXPECT_EQ(pixelAt(*picture, 201, 10), Pixel{});                                 // past the band
}

// --- cross-fading image view ---------------------------------------------------------------------------

namespace {
// Each call makes a new image object. The tests compare images by pointer, so keep the returned
// one if it has to be recognised later.
std::shared_ptr<const gfx::Image> solid(const gfx::Color& c)
{
    gfx::BitmapContext context({4, 4}, false, 1);
    cairo_set_source_rgba(context.cairo(), c.red, c.green, c.blue, c.alpha);
    cairo_paint(context.cairo());
    return context.makeImage();
}

using ImageViewTest = testing_support::ManualClockTest;
}  // namespace

TEST_F(ImageViewTest, ANewImageFadesInOverTheOldOneWhichGoesAfterTheFade)
{
    auto view = OVImageView::make(gfx::Rect(0, 0, 40, 40));
    view->setContentMode(ui::ContentMode::ScaleAspectFill);
    auto red = solid({1, 0, 0}), blue = solid({0, 0, 1});
    view->setImage(red, false);
    ASSERT_EQ(view->subviews().size(), 1u);
    // imageView() names the current inner view and changes with the image, so the old one is held
    // here to follow it through the fade.
    auto first = view->imageView();
    EXPECT_EQ(first->frame(), gfx::Rect(0, 0, 40, 40));
    EXPECT_EQ(first->contentMode(), ui::ContentMode::ScaleAspectFill);

    view->setImage(blue, true);
    auto second = view->imageView();
    ASSERT_NE(second, first);
    ASSERT_EQ(view->subviews().size(), 2u);
    EXPECT_EQ(view->subviews()[0], first);  // the old one lowest, the new one above it
    EXPECT_EQ(view->subviews()[1], second);
    // The new image is reported at once, while the fade has yet to run.
    EXPECT_EQ(view->image(), blue);
    EXPECT_EQ(second->contentMode(), ui::ContentMode::ScaleAspectFill);
    // 0.15 s falls inside the fade, and the further 0.2 s below takes the clock past its end, when
    // the old inner view has to be gone.
    pump(0.15);
    auto middle = ui::Renderer::render(*view);
    Pixel mid = pixelAt(*middle, 20, 20);
    EXPECT_GT(mid.b, 60);  // both pictures show part-way
    EXPECT_GT(mid.r, 60);
    EXPECT_EQ(view->subviews().size(), 2u);
    pump(0.2);
    ASSERT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->subviews()[0], second);
    EXPECT_EQ(pixelAt(*ui::Renderer::render(*view), 20, 20), pixelOf({0, 0, 1}));
}

TEST_F(ImageViewTest, AnImageGoingAwayFadesOutAndNothingToNothingDoesNothing)
{
    auto view = OVImageView::make(gfx::Rect(0, 0, 40, 40));
    // There is nothing to fade from or to, so no second inner view may be added.
    view->setImage(nullptr, true);
    EXPECT_EQ(view->subviews().size(), 1u);
    view->setImage(solid({1, 0, 0}), false);
    auto old = view->imageView();
    view->setImage(nullptr, true);
    // Even without a new image the old inner view stays beside its empty successor until it has
    // faded out.
    EXPECT_EQ(view->subviews().size(), 2u);
    EXPECT_EQ(old->alpha(), 0);  // the model value: fading out
    pump(0.15);
    Pixel mid = pixelAt(*ui::Renderer::render(*view), 20, 20);
    // Wide limits around half of 255: they prove that the picture is part-way without fixing the
    // curve of the fade.
    EXPECT_GT(mid.a, 40);
    EXPECT_LT(mid.a, 215);
    pump(0.2);
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(pixelAt(*ui::Renderer::render(*view), 20, 20), Pixel{});
    // Opacity reaches the inner view.
    view->setOpaque(true);
    EXPECT_TRUE(view->imageView()->isOpaque());
}

// One animation and one delegate go through three runs, and the counters add up across them: a
// full run, one removed early, and a full run without a start block.
TEST_F(ImageViewTest, TheBlockDelegateRunsItsBlocksFromARealAnimation)
{
    auto layer = std::make_shared<ui::Layer>();
    int started = 0, succeeded = 0, failed = 0;
    auto delegate = std::make_shared<OVAnimationBlockDelegate>();
    delegate->setBlockOnAnimationStarted([&] { ++started; });
    delegate->setBlockOnAnimationSucceeded([&] { ++succeeded; });
    auto animation = std::make_shared<ui::BasicAnimation>("opacity");
    animation->setFromValue(ui::AnimationValue(0.0));
    animation->setToValue(ui::AnimationValue(1.0));
    animation->setDuration(0.2);
    animation->setDelegate(delegate);
    layer->addAnimation(animation, "fade");
    pump(0.3);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(succeeded, 1);
    // Removed before the end: the failure block; a missing block is skipped.
    delegate->setBlockOnAnimationFailed([&] { ++failed; });
    layer->addAnimation(animation, "fade");
    // Lets the run begin before it is removed. Its start is counted too, which is why started is
    // already 2 before the last run.
    pump(0.05);
    layer->removeAnimation("fade");
    pump(0.05);
    EXPECT_EQ(failed, 1);
    delegate->setBlockOnAnimationStarted({});
    layer->addAnimation(animation, "again");
    pump(0.3);
    // The last run has no start block, so started stays at 2, while its normal end raises
    // succeeded from 1 to 2.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(succeeded, 2);
}

// --- run shadows ---------------------------------------------------------------------------------------

TEST(TextShadow, AShadowedLabelDrawsItsShadowUnderTheText)
{
    // Builds the same label with or without a shadow, so that a difference between two renders
    // comes from the shadow alone.
    auto make = [](std::optional<gfx::TextShadow> shadow) {
        auto label = std::make_shared<ui::Label>(gfx::Rect(0, 0, 80, 50));
        gfx::TextAttributes attrs{{gfx::kFontAttributeName, gfx::Font::boldSystemFont(20)},
                                  {gfx::kForegroundColorAttributeName, gfx::Color(0, 0, 0)}};
        gfx::AttributedString text("MW", attrs);
        if (shadow) text.addAttribute(gfx::kShadowAttributeName, *shadow, {0, 1});  // "M" only
        label->setAttributedText(text);
        return label;
    };
    gfx::TextShadow red{{1, 0, 0, 1}, {0, 6}, 0};
    auto plain = make(std::nullopt), shadowed = make(red);
    auto a = ui::Renderer::render(*plain), b = ui::Renderer::render(*shadowed);
    keepRender(*shadowed, "label-shadow.png", 4);
    int shadowPixels = 0, wrong = 0, outsideM = 0;
    // The shadow lies 6 points lower, so each pixel is compared with the one 6 rows down; the loop
    // stops early to keep that row inside the picture.
    for (int y = 0; y + 6 < 50; ++y)
        for (int x = 0; x < 80; ++x) {
            Pixel ink = pixelAt(a->surface(), x, y), below = pixelAt(a->surface(), x, y + 6);
            Pixel got = pixelAt(b->surface(), x, y + 6);
            // Takes just the pixels where the letter is solid and the plain label is empty 6 rows
            // below. There the shadow must be pure red; soft letter edges and places where text
            // covers the shadow would give mixed colours.
            if (ink.a == 255 && below.a == 0) {
                bool isRed = got == Pixel{255, 0, 0, 255};
                if (x < 20 && isRed) ++shadowPixels;
                if (x < 20 && !isRed) ++wrong;
                if (x >= 40 && got.a != 0) ++outsideM;  // the "W" has no shadow
            }
        }
    // Without this minimum the check for wrong pixels would also pass if no pixel had qualified at
    // all.
    EXPECT_GT(shadowPixels, 15);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outsideM, 0);

    // A blur spreads the shadow: more pixels touched, none of them fully strong at the rim.
    auto blurred = make(gfx::TextShadow{{1, 0, 0, 1}, {0, 6}, 4});
    auto c = ui::Renderer::render(*blurred);
    // Counts the text's pixels too, but the text is the same in both pictures, so the difference
    // is what the blur adds.
    auto count = [](cairo_surface_t* s) {
        int n = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x)
                if (pixelAt(s, x, y).a > 0) ++n;
        return n;
    };
    EXPECT_GT(count(c->surface()), count(b->surface()) + 40);
}
