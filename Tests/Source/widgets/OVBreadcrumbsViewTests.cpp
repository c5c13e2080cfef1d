// The folder-path bar: styles and tags of the segments, the end of the path kept in view (also
// while the bar's width is animated), the edge rules' fade, taps that trim the path, the
// interactive removal, and the picture (chevrons, rule fade) by pixels.

#include "Source/widgets/OVBreadcrumbsView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Styler.h"
#include "Source/core/OVStyleClasses.h"
#include "Platform/UI/Window.h"
#include "Source/ui-framework/OVInteractiveAnimation.h"
#include "Tests/Support/InputSimulator.h"
#include "Tests/Support/PixelProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Looks are compared for exact equality, so these two must hold the very component values the bar
// gives its titles, not merely similar ones.
const gfx::Color kWhite(1, 1, 1, 1);
const gfx::Color kGrey(0.95, 0.95, 0.95, 1);

// Notes every index it is asked about and replies with `answer`, so a test can switch between
// refusing and allowing a trim and still count the questions.
class AnsweringDelegate : public OVBreadcrumbsViewDelegate {
public:
    bool answer = true;
    std::vector<int> asked;
    bool ovBreadcrumbsView(OVBreadcrumbsView&, int index) override
    {
        asked.push_back(index);
        return answer;
    }
};

class BreadcrumbsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the window and the bar exist, so that time moves only through pump()
        // and a test can stop in the middle of a fade.
        clock = &fnd::Clock::installManual();
        window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 400, 100});
        window->setBackgroundColor(gfx::Color(0.12, 0.12, 0.14, 1));
        window->makeKeyAndVisible();
        bar = OVBreadcrumbsView::make({0, 20, 300, 44});
        bar->setMaxButtonWidth(150);
        window->addSubview(bar);
        bar->layoutIfNeeded();
    }
    // Two seconds let animations and removals begun by the test run out while the bar is still
    // alive. The application object is shared, so a block on input left behind would reach the
    // next test.
    void TearDown() override
    {
        run(2);
        ui::Application::shared()->endIgnoringInteractionEvents();
    }
    // The clock moves first and the loop runs second, so work that falls due at the new time is
    // done in this same call. With 0 only work already pending is run.
    void pump(double seconds = 0)
    {
        clock->advance(seconds);
        fnd::RunLoop::main().runPending();
    }
    void run(double seconds)
    {
        // Sums of 1/60 are not exact. The 1e-9 slack keeps a sum that lands just under the target
        // from adding a frame: 0.15 s is 9 frames, 0.05 s is 3.
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) pump(1.0 / 60);
    }
    // (tag, normal title colour, chevron alpha) of every segment.
    struct Look {
        int64_t tag;
        gfx::Color title;
        double chevronAlpha;
        // Lets a whole path be checked in one comparison. The alphas are compared exactly too, so
        // a fade that stopped at 0.999 would fail.
        bool operator==(const Look&) const = default;
    };
    std::vector<Look> looks() const
    {
        std::vector<Look> out;
        for (auto& s : bar->segments())
            out.push_back({s->tag(), OVBreadcrumbsView::titleButton(*s)->titleColorForState(ui::Control::StateNormal),
                           OVBreadcrumbsView::chevron(*s)->alpha()});
        return out;
    }
    // The strip's own layer is asked because scrolling animates its bounds origin; the traversal
    // then covers the fades of the views inside it. Animations on the bar's own layer are not
    // counted.
    bool anythingAnimating() const
    {
        bool any = !bar->scrollView()->layer()->animationKeys().empty();
        bar->scrollView()->traverse([&](ui::View& v) { any = any || !v.layer()->animationKeys().empty(); });
        return any;
    }
    double contentWidth() const { return bar->scrollView()->contentSize().width; }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<OVBreadcrumbsView> bar;
};

}  // namespace

TEST_F(BreadcrumbsTest, ReplacingStylesTheLastSegmentWhiteAndEarlierOnesGreyWithChevrons)
{
    bar->replaceSegments({"Movies", "Documentaries", "Nature and Wildlife", "Oceans"});
    ASSERT_EQ(bar->segmentCount(), 4);
    // Tag 2 marks the last segment and 1 the ones before it, so the tag has to change whenever the
    // end of the path moves.
    EXPECT_EQ(looks(), (std::vector<Look>{{1, kGrey, 1}, {1, kGrey, 1}, {1, kGrey, 1}, {2, kWhite, 0}}));
    EXPECT_FALSE(anythingAnimating());
    // Segments side by side, as wide as their buttons, the chevron at each one's right end.
    double x = 0;
    for (auto& s : bar->segments()) {
        EXPECT_DOUBLE_EQ(s->frame().origin.x, x);
        EXPECT_DOUBLE_EQ(s->frame().size.height, 44);
        EXPECT_DOUBLE_EQ(OVBreadcrumbsView::chevron(*s)->frame().maxX(), s->frame().size.width);
        x += s->frame().size.width;
    }
    // Less the last button's right margin (the room of a chevron it does not show), plus the first
    // one's left margin.
    EXPECT_DOUBLE_EQ(contentWidth(), x - 20 + 8);
    // If the path fitted into the 300-point bar, there would be nothing to scroll and the next
    // check would expect a negative offset. With segments adding up to 400, the content is 388
    // wide and the offset 88.
    ASSERT_GT(contentWidth(), 300);
    EXPECT_DOUBLE_EQ(bar->scrollView()->contentOffset().x, contentWidth() - 300) << "scrolled to the end";
    // Replacing again starts over.
    bar->replaceSegments({"Music"});
    EXPECT_EQ(looks(), (std::vector<Look>{{2, kWhite, 0}}));
    // Counts the views in the strip, not the list: the four old segments must have left the view
    // tree as well.
    EXPECT_EQ(bar->scrollView()->subviews().size(), 1u);
}

TEST_F(BreadcrumbsTest, AnAddedSegmentFadesInWhileThePreviousOneGetsItsChevronBack)
{
    bar->replaceSegments({"Movies", "Documentaries", "Nature"});
    // Held before the addition, because afterwards back() is the new segment.
    const auto previous = bar->segments().back();
    bar->addSegments({"Oceans and Seas"}, true);
    ASSERT_EQ(bar->segmentCount(), 4);
    const auto added = bar->segments().back();
    EXPECT_TRUE(added->layer()->animationForKey("opacity")) << "fades in";
    // The presentation layer gives the value on screen. The clock has not moved since the
    // addition, so the fade is still at its start.
    EXPECT_NEAR(added->layer()->presentation()->opacity(), 0, 1e-9);
    EXPECT_TRUE(OVBreadcrumbsView::chevron(*previous)->layer()->animationForKey("opacity"));
    EXPECT_TRUE(bar->scrollView()->layer()->animationForKey("bounds.origin")) << "scrolls to the end";
    EXPECT_EQ(OVBreadcrumbsView::titleButton(*previous)->titleColorForState(ui::Control::StateNormal), kWhite)
        << "white until the restyling ends";
    run(0.15);
    // The wide tolerance, 0.35 to 0.65, accepts an eased curve as well as a linear one. The next
    // run brings the total to 0.4 s, by which time no animation may be left.
    EXPECT_NEAR(added->layer()->presentation()->opacity(), 0.5, 0.15);
    run(0.25);
    EXPECT_FALSE(anythingAnimating());
    EXPECT_EQ(looks(), (std::vector<Look>{{1, kGrey, 1}, {1, kGrey, 1}, {1, kGrey, 1}, {2, kWhite, 0}}));
    EXPECT_DOUBLE_EQ(OVBreadcrumbsView::titleButton(*previous)->alpha(), 1);
    EXPECT_DOUBLE_EQ(bar->scrollView()->contentOffset().x, contentWidth() - 300);
}

TEST_F(BreadcrumbsTest, EdgeRulesFadeInOverTheLastTwentyPoints)
{
    bar->replaceSegments({"Movies", "Documentaries", "Nature and Wildlife", "Oceans", "Deep Sea"});
    const double cw = contentWidth();
    // The strip can then scroll by more than 40 points, so the two 20-point fade zones at its ends
    // do not overlap.
    ASSERT_GT(cw, 300 + 40);
    // Each alpha is the length of path hidden on that side divided by 20, capped at 1: 10 points
    // give 0.5, 5 give 0.25, and 25 give 1.
    const struct {
        double offset, left, right;
    } rows[] = {
        {cw - 300, 1, 0},       // at the end
        {10, 0.5, 1},           // 10 pt from the start
        {0, 0, 1},              // at the start
        {cw - 300 - 5, 1, 0.25},  // 5 pt before the end
        {25, 1, 1},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.offset);
        bar->scrollView()->setContentOffset({r.offset, 0});
        EXPECT_NEAR(bar->leftBorder()->alpha(), r.left, 1e-9);
        EXPECT_NEAR(bar->rightBorder()->alpha(), r.right, 1e-9);
    }
    // The last row left the strip scrolled by 25, yet the rules stand at the bar's own edges: x 0,
    // and 300 - 20 = 280.
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->leftBorder()->frame(), (gfx::Rect{0, 0, 20, 44}));
    EXPECT_EQ(bar->rightBorder()->frame(), (gfx::Rect{280, 0, 20, 44}));
}

TEST_F(BreadcrumbsTest, TitlesWiderThanTheLimitAreCutToItAndZeroMeansNoLimit)
{
    const std::string title = "A very long folder name that does not fit";
    bar->setMaxButtonWidth(150);
    bar->addSegments({title}, false);
    auto s = bar->segments().back();
    auto button = OVBreadcrumbsView::titleButton(*s);
    // Button, segment and chevron all end at 150: the chevron lies inside the limited width and
    // does not add to it.
    EXPECT_DOUBLE_EQ(button->frame().size.width, 150);
    EXPECT_DOUBLE_EQ(s->frame().size.width, 150);
    EXPECT_DOUBLE_EQ(OVBreadcrumbsView::chevron(*s)->frame().maxX(), 150);
    EXPECT_EQ(button->titleLabel()->lineBreakMode(), ui::LineBreakMode::TruncateTail);
    // Unset (0) or negative: the button keeps the width of its whole title.
    for (double limit : {0.0, -1.0}) {
        // Each pass appends one more segment and measures only that one, so the segment cut
        // earlier does not affect the result.
        bar->setMaxButtonWidth(limit);
        bar->addSegments({title}, false);
        EXPECT_GT(bar->segments().back()->frame().size.width, 150) << limit;
    }
}

TEST_F(BreadcrumbsTest, TappingASegmentAsksTheDelegateAndTrimsThePathAfterIt)
{
    auto delegate = std::make_shared<AnsweringDelegate>();
    bar->setBreadcrumbsDelegate(delegate);
    // Takes the segment from the current list, so an index means its place after any trimming. The
    // simulator needs window coordinates; y 22 is the middle of the 44-point height.
    auto tapSegment = [&](int index) {
        auto s = bar->segments()[index];
        gfx::Point p = s->convertPointToView({s->bounds().size.width / 2 - 5, 22}, window.get());
        testing_support::InputSimulator input(window);
        input.tap(p);
    };
    bar->replaceSegments({"Alpha", "Beta", "Gamma", "Delta"});
    // The whole path has to fit, so that no segment is scrolled out of reach of a tap.
    ASSERT_LT(contentWidth(), 300);
    const auto before = bar->segments();

    delegate->answer = false;
    tapSegment(1);
    EXPECT_EQ(delegate->asked, std::vector<int>{1});
    // Gives a removal that only starts or ends later the time to show before the list is compared.
    run(0.5);
    EXPECT_EQ(bar->segments(), before);

    delegate->answer = true;
    tapSegment(1);
    EXPECT_EQ(delegate->asked, (std::vector<int>{1, 1}));
    ASSERT_EQ(bar->segmentCount(), 2);
    // Trimmed segments leave the list at once but stay in the strip until their fade ends, so list
    // and view tree differ for a while. Code that walks the subviews meanwhile still meets them.
    EXPECT_TRUE(before[2]->layer()->animationForKey("opacity")) << "fading out";
    EXPECT_TRUE(OVBreadcrumbsView::chevron(*before[1])->layer()->animationForKey("opacity"));
    EXPECT_EQ(before[2]->superview(), bar->scrollView());
    run(0.4);
    EXPECT_EQ(before[2]->superview(), nullptr);
    EXPECT_EQ(before[3]->superview(), nullptr);
    EXPECT_EQ(looks(), (std::vector<Look>{{1, kGrey, 1}, {2, kWhite, 0}}));

    // The last segment: asked, nothing removed.
    tapSegment(1);
    EXPECT_EQ(delegate->asked, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(bar->segmentCount(), 2);
}

TEST_F(BreadcrumbsTest, AnAnimatedWidthChangeKeepsTheEndOfThePathWhereItWas)
{
    struct Row {
        double reverse, width;
    };
    // `reverse` is the distance of the visible right edge from the end of the path. Growing and
    // shrinking are both tried, at the very end (0) and 40 points before it.
    const Row rows[] = {{0, 360}, {0, 240}, {40, 380}, {40, 220}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "reverse " << r.reverse << " width " << r.width);
        // The previous row left the bar at its own width, so it goes back to 300 outside any
        // animation.
        bar->setFrame({0, 20, 300, 44});
        bar->replaceSegments({"Movies", "Documentaries", "Nature and Wildlife", "Oceans", "Deep Sea", "Whales"});
        bar->layoutIfNeeded();
        const double cw = contentWidth();
        bar->scrollView()->setContentOffset({cw - 300 - r.reverse, 0});
        ui::View::animate(0.3, 0, ui::View::AnimationCurveLinear, [&] {
            bar->setFrame({0, 20, r.width, 44});
            // Laying out inside the block makes the strip's frame and offset animate together with
            // the bar; a later layout would make them jump.
            bar->layoutIfNeeded();
        });
        ASSERT_TRUE(bar->layer()->animationForKey("bounds.size"));
        for (int i = 0; i < 4; ++i) {
            auto shownBar = bar->layer()->presentation();
            auto shownStrip = bar->scrollView()->layer()->presentation();
            // The end of the path in the bar's coordinates. With reverse 40 the offset is cw -
            // 340, which puts the end at 340, or 300 + 40. Halfway to width 380 the bar is 340
            // wide and the end belongs at 380.
            const double endOfPath = shownStrip->frame().origin.x + cw - shownStrip->bounds().origin.x;
            EXPECT_NEAR(endOfPath, shownBar->bounds().size.width + r.reverse, 0.5) << "frame " << i;
            run(0.05);
        }
        // The loop used 0.2 s of the 0.3 s animation; this takes it past its end, so the final
        // values can be read.
        run(0.3);
        EXPECT_EQ(bar->scrollView()->frame(), (gfx::Rect{0, 0, r.width, 44}));
        const auto reverse =
            bar->reverseContentOffsetForBoundsWidth(bar->scrollView()->bounds().size.width, bar->scrollView()->contentOffset());
        EXPECT_NEAR(reverse.x, r.reverse, 1e-9);
    }
}

TEST_F(BreadcrumbsTest, AnInteractiveRemovalThatIsCancelledPutsTheSegmentBack)
{
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "finished");
        bar->replaceSegments({"Movies", "Documentaries", "Nature"});
        const auto last = bar->segments().back();
        // A view outside the bar with an animation of its own, so the gesture drives something
        // besides the segment's removal.
        auto slide = std::make_shared<ui::View>(gfx::Rect{0, 0, 10, 10});
        window->addSubview(slide);
        auto ia = OVInteractiveAnimation::create();
        ia->addAnimationBlock([&] { ui::View::animate(0.35, [&] { slide->setCenter({200, 50}); }); });
        bar->removeSegmentInteractively(ia);
        EXPECT_EQ(bar->segmentCount(), 2) << "out of the list while the gesture runs";
        // Stopping halfway leaves a distance to cover in both directions, on to the end or back to
        // the start.
        ia->setPercentComplete(0.5f);
        ia->finishWithSpeed(1, cancel);
        run(1);
        if (cancel) {
            ASSERT_EQ(bar->segmentCount(), 3);
            // The very same segment object must return, not a new one with the same title.
            EXPECT_EQ(bar->segments().back(), last);
            EXPECT_EQ(last->superview(), bar->scrollView());
            EXPECT_DOUBLE_EQ(last->alpha(), 1);
            EXPECT_EQ(looks(), (std::vector<Look>{{1, kGrey, 1}, {1, kGrey, 1}, {2, kWhite, 0}}));
        } else {
            ASSERT_EQ(bar->segmentCount(), 2);
            EXPECT_EQ(last->superview(), nullptr);
            EXPECT_EQ(looks(), (std::vector<Look>{{1, kGrey, 1}, {2, kWhite, 0}}));
        }
        slide->removeFromSuperview();
    }
}

TEST_F(BreadcrumbsTest, ThePictureShowsChevronsAndTheLeftRuleWhenScrolledToTheEnd)
{
    bar->replaceSegments({"Movies", "Documentaries", "Nature and Wildlife", "Oceans"});
    bar->layoutIfNeeded();
    auto picture = ui::Renderer::render(*window, 2);
    ASSERT_TRUE(picture);
    if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*window, std::string(dir) + "/breadcrumbs.png", 2);
    using testing_support::pixelAt;
    const auto background = testing_support::pixelOf(gfx::Color(0.12, 0.12, 0.14, 1));
    const double offset = bar->scrollView()->contentOffset().x;
    // The chevron's tip: point (15, 22) of its 20 x 44 picture, at the right end of each earlier segment.
    int tipsSeen = 0;
    for (size_t i = 0; i + 1 < bar->segments().size(); ++i) {
        auto s = bar->segments()[i];
        // The strip's coordinates less the scroll offset. A segment ending at 150 has its tip at
        // 145, which shows at 45 when the strip is scrolled by 100.
        const double tipX = s->frame().maxX() - 20 + 15 - offset;
        // Tips scrolled out of the bar, or so near its edges that a rule's line could be mistaken
        // for them, are passed over. The count below keeps the loop from succeeding without having
        // looked at one.
        if (tipX < 2 || tipX > 298) continue;
        ++tipsSeen;
        // At scale 2 a pixel is half a point wide, so 0.25 less aims at the middle of the pixel
        // just left of the tip. The bar starts at y 20, hence 20 + 22.
        EXPECT_FALSE(testing_support::near(pixelAt(*picture, tipX - 0.25, 20 + 22), background, 8)) << "chevron " << i;
        EXPECT_TRUE(testing_support::near(pixelAt(*picture, tipX - 0.25, 20 + 4), background, 8)) << "above it " << i;
    }
    EXPECT_GE(tipsSeen, 1);
    // The last segment has no chevron: its picture is there, faded out.
    auto lastChevron = OVBreadcrumbsView::chevron(*bar->segments().back());
    // The content ends 12 points before this segment's right edge and the tip lies 5 before it. At
    // the end of the scroll that is x 307, still inside the 400-point window, so the pixel can be
    // read.
    const double lastTip = bar->segments().back()->frame().maxX() - 20 + 15 - offset;
    EXPECT_EQ(lastChevron->alpha(), 0);
    EXPECT_TRUE(testing_support::near(pixelAt(*picture, lastTip - 0.25, 20 + 22), background, 8));
    // The path ends the first button's left margin after the last title, at the bar's right edge.
    EXPECT_DOUBLE_EQ(contentWidth(), bar->segments().back()->frame().maxX() - 20 + 8);
    // Scrolled to the end: the left rule shows (its line at x 0..1), the right one (x 299..300) does not.
    EXPECT_FALSE(testing_support::near(pixelAt(*picture, 0.25, 20 + 22), background, 8));
    EXPECT_TRUE(testing_support::near(pixelAt(*picture, 299.75, 20 + 22), background, 8));
}

TEST_F(BreadcrumbsTest, TheStylesheetSetsTheTitleFont)
{
    // The classes have to be registered before restyling, so that rules naming them can apply.
    ovRegisterStyleClasses();
    bar->replaceSegments({"Movies", "Nature"});
    auto& styler = ui::style::Styler::defaultStyler();
    // Marking and restyling at once puts the sheet's font in place here, without waiting for the
    // run loop.
    styler.markTreeForRestyling(*bar);
    styler.restyleTreeNow(*bar);
    for (auto& s : bar->segments())
        EXPECT_EQ(OVBreadcrumbsView::titleButton(*s)->titleLabel()->font(), gfx::Font::systemFont(15));
}

TEST_F(BreadcrumbsTest, ADragThatStartsOnATitleScrollsTheStripInsteadOfTapping)
{
    auto delegate = std::make_shared<AnsweringDelegate>();
    bar->setBreadcrumbsDelegate(delegate);
    bar->replaceSegments({"Movies", "Documentaries", "Nature and Wildlife", "Oceans"});
    const double end = bar->scrollView()->contentOffset().x;
    auto s = bar->segments()[2];
    gfx::Point start = s->convertPointToView({s->bounds().size.width / 2, 22}, window.get());
    testing_support::InputSimulator input(window);
    // A finger moving right brings earlier path into view, so the offset falls from its maximum.
    // Only 30 of the 60 points are demanded, as part of a drag may pass before scrolling starts.
    input.scrollDrag(*bar->scrollView(), start, {60, 0}, 0.3, false);
    input.finishScrolling(*bar->scrollView());
    EXPECT_LT(bar->scrollView()->contentOffset().x, end - 30);
    // The touch began on a title, so an empty list shows that the scroll took it away from the
    // button.
    EXPECT_TRUE(delegate->asked.empty());
    EXPECT_EQ(bar->segmentCount(), 4);
    EXPECT_GT(bar->rightBorder()->alpha(), 0) << "more path beyond the right edge now";
}
