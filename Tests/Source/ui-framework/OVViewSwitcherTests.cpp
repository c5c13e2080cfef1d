// The view switcher: one child at a time, switched at once, by a slide or by a cross-fade; one
// waiting request that cuts the running switch short; stacks pushed, popped and replaced; the
// appearance callbacks only while the switcher is on screen.

#include "Source/ui-framework/OVViewSwitcher.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"

#include "Platform/UI/Layer.h"
#include "Platform/UI/Renderer.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHelpers.h"
#include "Tests/Support/Appearance.h"

#include <cstdlib>

using framework_test::Probe;
using Controllers = std::vector<std::shared_ptr<OVViewController>>;

namespace {

class ViewSwitcherTest : public framework_test::FrameworkTest {
protected:
    // A switch left running would keep its children (which log here) alive past the test.
    void TearDown() override { pump(1); }
    std::shared_ptr<Probe> child(const std::string& name)
    {
        auto p = std::make_shared<Probe>(name, &log);
        p->viewFrame = {0, 0, 50, 50};
        return p;
    }
    static double shownX(const ui::View& v) { return v.layer()->presentation()->frame().origin.x; }
    static double shownAlpha(const ui::View& v) { return v.layer()->presentation()->opacity(); }
    void appear()
    {
        testing_support::appear(*switcher);
    }
    // Children inserted (not shown), the first one shown.
    void fill(std::initializer_list<std::shared_ptr<Probe>> children)
    {
        for (auto& c : children) switcher->insertController(c);
        switcher->selectControllerAtIndex(0, OVViewSwitcher::AnimationNone);
    }
    std::vector<std::shared_ptr<ui::View>> shownViews() const { return switcher->subviews(); }
    // The log without the parents' states.
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (auto& line : log) out.push_back(line.substr(0, line.find(" (parent")));
        return out;
    }

    std::vector<std::string> log;
    std::shared_ptr<OVViewSwitcher> switcher = std::make_shared<OVViewSwitcher>(gfx::Rect{0, 0, 200, 100});
};

}  // namespace

TEST_F(ViewSwitcherTest, EachKindOfSwitchShowsTheNewChildFillingTheSwitcher)
{
    EXPECT_TRUE(switcher->clipsToBounds());
    EXPECT_EQ(switcher->selectedIndex(), -1);
    EXPECT_EQ(switcher->animationDuration(), 0.35);
    auto a = child("a"), b = child("b"), c = child("c");
    int done = 0;
    switcher->pushController(a, OVViewSwitcher::AnimationSlide, [&] { ++done; });
    EXPECT_EQ(done, 1);  // the first one comes without animation
    EXPECT_EQ(a->view()->frame(), switcher->bounds());

    switcher->pushController(b, OVViewSwitcher::AnimationSlide, [&] { ++done; });
    pump(0);
    pump(0.17);
    EXPECT_GT(shownX(*b->view()), 10);  // from the right
    EXPECT_LT(shownX(*b->view()), 190);
    EXPECT_LT(shownX(*a->view()), -10);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(switcher->isSwitching());
    pump(0.3);
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(a->view()->superview());
    EXPECT_EQ(b->view()->frame(), switcher->bounds());
    EXPECT_EQ(b->view()->autoresizingMask(), ui::View::FlexibleWidth | ui::View::FlexibleHeight);

    switcher->pushController(c, OVViewSwitcher::AnimationCrossFade, [&] { ++done; });
    pump(0);
    pump(0.04);
    EXPECT_EQ(shownX(*c->view()), 0);
    EXPECT_GT(shownAlpha(*c->view()), 0.1);
    EXPECT_LT(shownAlpha(*c->view()), 0.9);
    pump(0.4);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(switcher->currentController(), c);
    EXPECT_EQ(switcher->selectedIndex(), 2);

    switcher->popLastControllerWithAnimation(OVViewSwitcher::AnimationNone, [&] { ++done; });
    EXPECT_EQ(done, 4);
    EXPECT_EQ(switcher->currentController(), b);
    EXPECT_FALSE(c->view()->superview());
    EXPECT_FALSE(c->parent());
    EXPECT_EQ(b->view()->superview(), switcher);
    EXPECT_EQ(b->view()->alpha(), 1);
    EXPECT_EQ(switcher->controllers(), (Controllers{a, b}));
}

TEST_F(ViewSwitcherTest, InsertingGivesTheParentAndFrameButShowsNothingAndRemovingKeepsTheIndex)
{
    auto owner = std::make_shared<Probe>("owner");
    switcher->setParentController(owner);
    auto a = child("a"), b = child("b");
    switcher->insertController(nullptr);
    switcher->insertController(a);
    switcher->insertController(b);
    EXPECT_EQ(switcher->controllers(), (Controllers{a, b}));
    EXPECT_EQ(a->parent(), owner);
    EXPECT_EQ(a->view()->frame(), switcher->bounds());
    EXPECT_EQ(a->view()->autoresizingMask(), ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    EXPECT_TRUE(shownViews().empty());
    EXPECT_EQ(switcher->currentController(), nullptr);

    switcher->selectController(b, OVViewSwitcher::AnimationNone);
    EXPECT_EQ(switcher->selectedIndex(), 1);
    switcher->removeController(a);
    EXPECT_FALSE(a->parent());
    EXPECT_EQ(switcher->selectedIndex(), 1);  // not adjusted: it now points past the list
    EXPECT_EQ(switcher->currentController(), nullptr);
    EXPECT_EQ(b->view()->superview(), switcher);
}

TEST_F(ViewSwitcherTest, ASlideEntersFromTheSideOfTheHigherIndexAndTheOldViewLeavesOppositely)
{
    struct Case {
        int32_t from, to;
        double newSign, oldSign;
    } cases[] = {{0, 1, +1, -1}, {1, 0, -1, +1}, {0, 2, +1, -1}, {2, 1, -1, +1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + " -> " + std::to_string(k.to));
        switcher = std::make_shared<OVViewSwitcher>(gfx::Rect{0, 0, 200, 100});
        std::shared_ptr<Probe> c[] = {child("a"), child("b"), child("c")};
        for (auto& p : c) switcher->insertController(p);
        switcher->selectControllerAtIndex(k.from, OVViewSwitcher::AnimationNone);
        switcher->selectControllerAtIndex(k.to, OVViewSwitcher::AnimationSlide);
        // The model frames are the end frames; the start is one width away on the entering side.
        EXPECT_EQ(c[k.to]->view()->frame(), switcher->bounds());
        pump(0);
        pump(0.1);
        const double newX = shownX(*c[k.to]->view()), oldX = shownX(*c[k.from]->view());
        EXPECT_GT(newX * k.newSign, 20);
        EXPECT_LT(newX * k.newSign, 200);
        EXPECT_GT(oldX * k.oldSign, 0);
        EXPECT_NEAR(newX - oldX, 200 * k.newSign, 1e-6);  // side by side
        pump(0.4);
        EXPECT_EQ(switcher->selectedIndex(), k.to);
        EXPECT_EQ(shownViews(), (std::vector<std::shared_ptr<ui::View>>{c[k.to]->view()}));
        EXPECT_EQ(c[k.from]->view()->frame().origin.x, -200 * k.newSign);  // left where it went
    }
}

TEST_F(ViewSwitcherTest, TheFirstPushShowsAtOnceWhateverKindWasAsked)
{
    for (int32_t kind : {OVViewSwitcher::AnimationNone, OVViewSwitcher::AnimationSlide,
                         OVViewSwitcher::AnimationCrossFade}) {
        SCOPED_TRACE(kind);
        switcher = std::make_shared<OVViewSwitcher>(gfx::Rect{0, 0, 200, 100});
        appear();
        auto a = child("a");
        int done = 0;
        switcher->pushController(a, kind, [&] { ++done; });
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(switcher->isSwitching());
        EXPECT_FALSE(a->view()->layer()->hasAnimations());
        EXPECT_EQ(a->view()->frame(), switcher->bounds());
        EXPECT_EQ(a->view()->alpha(), 1);
        EXPECT_EQ(a->currentState(), OVViewController::StateVisible);
    }
}

TEST_F(ViewSwitcherTest, TheShownIndexAndIndexesOutsideTheListDoNothingAndRunNoCompletion)
{
    auto a = child("a"), b = child("b");
    fill({a, b});
    testing_support::ConsoleCapture console;
    int done = 0;
    for (int32_t index : {0, 2, -2, 7}) {
        SCOPED_TRACE(index);
        console.clear();
        switcher->selectControllerAtIndex(index, OVViewSwitcher::AnimationSlide, [&] { ++done; });
        EXPECT_EQ(console.contains("selectControllerAtIndex: Out of bounds"), index != 0);
        EXPECT_EQ(switcher->selectedIndex(), 0);
        EXPECT_FALSE(switcher->isSwitching());
    }
    switcher->selectController(child("stranger"), OVViewSwitcher::AnimationSlide, [&] { ++done; });  // -1
    pump(0.5);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(switcher->selectedIndex(), -1);
    EXPECT_TRUE(shownViews().empty());
}

// A request made while a switch runs waits and removes the running switch's animations, which
// ends that switch at once (finished or not, its completion runs); then the request starts. Of
// several requests made before the running switch could end (from inside its own completion or
// appearance callbacks, or while it animates nothing and ends only on the next turn), the last
// one wins and the others' completions never run.
TEST_F(ViewSwitcherTest, RequestsDuringASwitchCutItShortAndTheLastOneEndsShown)
{
    auto a = child("a"), b = child("b"), c = child("c"), d = child("d");
    fill({a, b, c, d});
    appear();
    std::vector<std::string> done;
    switcher->selectControllerAtIndex(1, OVViewSwitcher::AnimationSlide, [&] { done.push_back("to b"); });
    pump(0);
    pump(0.1);
    EXPECT_TRUE(switcher->isSwitching());

    switcher->selectControllerAtIndex(2, OVViewSwitcher::AnimationSlide, [&] {
        done.push_back("to c");
        EXPECT_EQ(switcher->selectedIndex(), 2);
        switcher->selectControllerAtIndex(3, OVViewSwitcher::AnimationCrossFade, [&] { done.push_back("to d"); });
        switcher->selectControllerAtIndex(-1, OVViewSwitcher::AnimationCrossFade, [&] { done.push_back("to none"); });
        switcher->selectControllerAtIndex(0, OVViewSwitcher::AnimationSlide, [&] { done.push_back("to a"); });
    });
    EXPECT_EQ(done, (std::vector<std::string>{"to b"}));  // cut short
    EXPECT_FALSE(a->view()->superview());
    EXPECT_EQ(switcher->selectedIndex(), 1);
    EXPECT_EQ(b->view()->layer()->animationKeys().size(), 1u);  // the new slide's

    // "to c" ends on its own; of the three requests its completion made, "to a" starts.
    pump(0);
    pump(0.5);
    EXPECT_EQ(done, (std::vector<std::string>{"to b", "to c"}));
    EXPECT_TRUE(switcher->isSwitching());
    pump(0.5);
    EXPECT_EQ(done, (std::vector<std::string>{"to b", "to c", "to a"}));
    EXPECT_FALSE(switcher->isSwitching());
    EXPECT_EQ(switcher->currentController(), a);
    EXPECT_EQ(shownViews(), (std::vector<std::shared_ptr<ui::View>>{a->view()}));
    EXPECT_EQ(a->view()->frame(), switcher->bounds());
    for (auto& p : {b, c, d}) EXPECT_EQ(p->view()->alpha(), 1);
    // Each child heard whole appearances and disappearances: its last state is its own.
    EXPECT_EQ(a->currentState(), OVViewController::StateVisible);
    for (auto& p : {b, c, d}) EXPECT_EQ(p->currentState(), OVViewController::StateHidden);

    // A switcher not laid out yet slides nothing, so its switch ends only on the next turn: the
    // requests meanwhile wait, and a waiting request for none is kept like any other.
    switcher->setFrame({});
    switcher->selectControllerAtIndex(1, OVViewSwitcher::AnimationSlide, [&] { done.push_back("to b again"); });
    switcher->selectControllerAtIndex(2, OVViewSwitcher::AnimationSlide, [&] { done.push_back("to c again"); });
    switcher->selectControllerAtIndex(-1, OVViewSwitcher::AnimationSlide, [&] { done.push_back("none"); });
    EXPECT_TRUE(switcher->isSwitching());
    pump(0);
    pump(0);
    EXPECT_EQ(done, (std::vector<std::string>{"to b", "to c", "to a", "to b again", "none"}));
    EXPECT_EQ(switcher->selectedIndex(), -1);
    EXPECT_TRUE(shownViews().empty());
    EXPECT_FALSE(switcher->isSwitching());
}

TEST_F(ViewSwitcherTest, OnlyAVisibleSwitcherLetsSwitchesTellTheChildren)
{
    auto a = child("a"), b = child("b");
    switcher->pushController(a, OVViewSwitcher::AnimationNone);
    switcher->pushController(b, OVViewSwitcher::AnimationSlide);
    pump(0.5);
    EXPECT_TRUE(log.empty());  // not on screen yet

    appear();
    switcher->selectControllerAtIndex(0, OVViewSwitcher::AnimationNone);
    EXPECT_EQ(log, (std::vector<std::string>{"b willAppear", "b didAppear", "b willDisappear", "a willAppear",
                                             "b didDisappear", "a didAppear"}));

    // An appearance that was cancelled leaves it off screen.
    log.clear();
    testing_support::disappear(*switcher);
    testing_support::appear(*switcher, testing_support::transition(true));
    EXPECT_FALSE(switcher->isVisible());
    log.clear();
    switcher->selectControllerAtIndex(1, OVViewSwitcher::AnimationCrossFade);
    pump(0.5);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(switcher->currentController(), b);
}

TEST_F(ViewSwitcherTest, ACrossFadeToNoneFadesTheOldViewOutAndPoppingTheOnlyOneEmptiesTheStack)
{
    auto a = child("a");
    switcher->pushController(a, OVViewSwitcher::AnimationNone);
    int done = 0;
    switcher->selectControllerAtIndex(-1, OVViewSwitcher::AnimationCrossFade, [&] { ++done; });
    pump(0);
    pump(0.04);
    EXPECT_GT(shownAlpha(*a->view()), 0.1);
    EXPECT_LT(shownAlpha(*a->view()), 0.9);
    EXPECT_EQ(shownX(*a->view()), 0);
    pump(0.4);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(switcher->selectedIndex(), -1);
    EXPECT_EQ(switcher->currentController(), nullptr);
    EXPECT_FALSE(a->view()->superview());
    EXPECT_EQ(a->view()->alpha(), 1);  // ready to be shown again
    EXPECT_EQ(switcher->controllers(), (Controllers{a}));

    switcher->selectControllerAtIndex(0, OVViewSwitcher::AnimationNone);
    switcher->popLastControllerWithAnimation(OVViewSwitcher::AnimationCrossFade, [&] { ++done; });
    pump(0.5);
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(switcher->controllers().empty());
    EXPECT_EQ(switcher->selectedIndex(), -1);
    EXPECT_FALSE(a->parent());
    EXPECT_TRUE(shownViews().empty());
    switcher->popLastControllerWithAnimation(OVViewSwitcher::AnimationSlide, [&] { ++done; });  // empty: nothing
    EXPECT_EQ(done, 2);
}

// A pop whose switch waits can be replaced by a quicker request; the popped controller must
// still leave, or it would stay in the list, parented but never shown, and a later pop would
// bring it back.
TEST_F(ViewSwitcherTest, APopReplacedBeforeItRanStillTakesItsControllerOut)
{
    auto owner = std::make_shared<Probe>("owner");
    switcher = std::make_shared<OVViewSwitcher>();  // not laid out yet: its slides end on the next turn
    switcher->setParentController(owner);
    auto a = child("a"), b = child("b"), c = child("c");
    switcher->pushController(a, OVViewSwitcher::AnimationSlide);
    switcher->pushController(b, OVViewSwitcher::AnimationSlide);
    int popped = 0;
    switcher->popLastControllerWithAnimation(OVViewSwitcher::AnimationSlide, [&] { ++popped; });
    switcher->pushController(c, OVViewSwitcher::AnimationSlide);
    pump(0);
    pump(0.5);
    EXPECT_EQ(popped, 0);  // replaced: its completion never runs
    EXPECT_EQ(switcher->controllers(), (Controllers{a, c}));
    EXPECT_EQ(switcher->currentController(), c);
    EXPECT_EQ(switcher->selectedIndex(), 1);
    EXPECT_FALSE(b->parent());
    EXPECT_FALSE(b->view()->superview());
    EXPECT_EQ(c->parent(), owner);

    // Two quick pops take two controllers, not the same one twice.
    auto d = child("d");
    switcher->pushController(d, OVViewSwitcher::AnimationNone);
    switcher->popLastControllerWithAnimation(OVViewSwitcher::AnimationSlide);
    switcher->popLastControllerWithAnimation(OVViewSwitcher::AnimationSlide, [&] { ++popped; });
    pump(0);
    pump(0.5);
    EXPECT_EQ(popped, 1);
    EXPECT_EQ(switcher->controllers(), (Controllers{a}));
    EXPECT_EQ(switcher->currentController(), a);
    EXPECT_FALSE(c->parent());
    EXPECT_FALSE(d->parent());
}

TEST_F(ViewSwitcherTest, PoppingToAnIndexTakesEveryLaterControllerOutBeforeTheCompletion)
{
    auto a = child("a"), b = child("b"), c = child("c"), d = child("d");
    fill({a, b, c, d});
    switcher->selectControllerAtIndex(3, OVViewSwitcher::AnimationNone);
    Controllers seen;
    switcher->popToControllerAtIndex(4, OVViewSwitcher::AnimationSlide, [&] { seen = {nullptr}; });
    switcher->popToControllerAtIndex(-1, OVViewSwitcher::AnimationSlide, [&] { seen = {nullptr}; });
    EXPECT_FALSE(switcher->isSwitching());
    switcher->popToControllerAtIndex(1, OVViewSwitcher::AnimationSlide, [&] { seen = switcher->controllers(); });
    pump(0);
    pump(0.1);
    EXPECT_LT(shownX(*b->view()), -20);  // a lower index: from the left
    pump(0.5);
    EXPECT_EQ(seen, (Controllers{a, b}));
    EXPECT_EQ(switcher->currentController(), b);
    EXPECT_FALSE(c->parent());
    EXPECT_FALSE(d->view()->superview());
}

TEST_F(ViewSwitcherTest, ClearingTellsTheCurrentChildItDisappearsAndEmptiesTheList)
{
    auto a = child("a"), b = child("b");
    fill({a, b});
    switcher->selectControllerAtIndex(1, OVViewSwitcher::AnimationSlide);
    pump(0.1);
    log.clear();
    switcher->clearControllers();  // the running slide ends first
    EXPECT_EQ(log, (std::vector<std::string>{"b willDisappear", "b didDisappear"}));
    EXPECT_TRUE(switcher->controllers().empty());
    EXPECT_EQ(switcher->selectedIndex(), -1);
    EXPECT_FALSE(switcher->isSwitching());
    EXPECT_TRUE(shownViews().empty());
    EXPECT_FALSE(a->parent());
    EXPECT_FALSE(b->parent());
    EXPECT_FALSE(b->view()->layer()->hasAnimations());
}

TEST_F(ViewSwitcherTest, ReplacingTheListAtOnceOrWithAFadeOverTheOldView)
{
    auto owner = std::make_shared<Probe>("owner");
    switcher->setParentController(owner);
    auto a = child("a"), b = child("b"), c = child("c");
    switcher->pushController(a, OVViewSwitcher::AnimationNone);
    appear();
    log.clear();
    switcher->pushControllers({b, c}, false);
    EXPECT_EQ(switcher->controllers(), (Controllers{b, c}));
    EXPECT_EQ(switcher->currentController(), c);
    EXPECT_EQ(shownViews(), (std::vector<std::shared_ptr<ui::View>>{c->view()}));
    EXPECT_EQ(events(), (std::vector<std::string>{"a willDisappear", "a didDisappear", "c willAppear", "c didAppear"}));
    EXPECT_FALSE(a->parent());

    auto d = child("d"), e = child("e");
    log.clear();
    switcher->pushControllers({d, e}, true);
    EXPECT_EQ(switcher->selectedIndex(), 1);  // at once
    EXPECT_EQ(switcher->controllers(), (Controllers{d, e}));
    EXPECT_EQ(d->parent(), owner);
    EXPECT_FALSE(b->parent());
    EXPECT_EQ(shownViews(), (std::vector<std::shared_ptr<ui::View>>{c->view(), e->view()}));
    // Only the old current and the new last hear of it.
    EXPECT_EQ(events(), (std::vector<std::string>{"c willDisappear", "e willAppear"}));
    pump(0);
    pump(0.04);
    EXPECT_GT(shownAlpha(*e->view()), 0.1);
    EXPECT_LT(shownAlpha(*e->view()), 0.9);
    EXPECT_EQ(shownAlpha(*c->view()), 1);
    pump(0.4);
    EXPECT_EQ(shownViews(), (std::vector<std::shared_ptr<ui::View>>{e->view()}));
    EXPECT_FALSE(c->parent());
    EXPECT_EQ(events(), (std::vector<std::string>{"c willDisappear", "e willAppear", "c didDisappear", "e didAppear"}));

    // Replaced by nothing: the old view fades out.
    switcher->pushControllers({}, true);
    EXPECT_EQ(switcher->selectedIndex(), -1);
    pump(0);
    pump(0.04);
    EXPECT_LT(shownAlpha(*e->view()), 0.9);
    pump(0.4);
    EXPECT_TRUE(shownViews().empty());
    EXPECT_EQ(e->view()->alpha(), 1);
}

// Half-way through a slide the old page shows on the left and the new one on the right; the
// picture is kept for a look with OV_KEEP_RENDERS.
TEST_F(ViewSwitcherTest, HalfWayThroughASlideBothPagesShowSideBySide)
{
    auto a = child("a"), b = child("b");
    switcher->pushController(a, OVViewSwitcher::AnimationNone);
    switcher->insertController(b);
    a->view()->setBackgroundColor(gfx::Color(0.9, 0.2, 0.2));
    b->view()->setBackgroundColor(gfx::Color(0.2, 0.3, 0.9));
    auto marker = std::make_shared<ui::View>(gfx::Rect{10, 40, 20, 20});
    marker->setBackgroundColor(gfx::Color(1, 1, 1));
    b->view()->addSubview(marker);
    auto host = std::make_shared<ui::View>(gfx::Rect{0, 0, 240, 140});
    host->setBackgroundColor(gfx::Color(0, 0, 0));
    host->addSubview(switcher);
    switcher->setFrame({20, 20, 200, 100});
    switcher->selectControllerAtIndex(1, OVViewSwitcher::AnimationSlide);
    pump(0);
    pump(0.07);
    const double x = shownX(*b->view());
    ASSERT_GT(x, 40);
    ASSERT_LT(x, 160);
    if (const char* dir = std::getenv("OV_KEEP_RENDERS")) ui::Renderer::writePng(*host, std::string(dir) + "/switcher-slide.png", 2);
    auto picture = ui::Renderer::render(*host);
    using testing_support::pixelAt;
    using testing_support::pixelNear;
    using testing_support::pixelOf;
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 20 + x - 5, 70), pixelOf(gfx::Color(0.9, 0.2, 0.2))));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 20 + x + 5, 30), pixelOf(gfx::Color(0.2, 0.3, 0.9))));
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 20 + x + 20, 70), pixelOf(gfx::Color(1, 1, 1))));  // the marker rides along
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 10, 70), pixelOf(gfx::Color(0, 0, 0))));          // clipped at the edge
    EXPECT_TRUE(pixelNear(pixelAt(*picture, 230, 70), pixelOf(gfx::Color(0, 0, 0))));
}
