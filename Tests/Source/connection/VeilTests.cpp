// The progress veil: the delay before it appears, which veil is on screen when several are
// shown, the fades, the bar that follows an expected duration, the panel's layout and the
// cancel button.

#include "Source/connection/OVVeil.h"
#include "Source/connection/OVVeilManager.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ProgressBar.h"
#include "Tests/Platform/UI/UiTestFixture.h"
#include "Tests/Support/InputSimulator.h"

#include <gtest/gtest.h>

namespace {

class VeilTest : public ui_test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        OVVeilManager::resetForTesting();
        parent = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
        OVVeilManager::setVeilParentProvider([this] { return parent; });
    }
    void TearDown() override
    {
        OVVeilManager::resetForTesting();
        OVVeilManager::setVeilParentProvider(nullptr);
    }

    std::shared_ptr<OVVeil> makeVeil(const std::string& label, const std::string& description = "")
    {
        auto v = std::make_shared<OVVeil>();
        v->setLabel(label);
        v->setDescription(description);
        return v;
    }
    std::shared_ptr<OVVeilManager> manager() { return OVVeilManager::instance(); }
    bool onScreen()
    {
        auto bg = manager()->background();
        return bg && !bg->isHidden();
    }
    // What the user sees of the layer now.
    double shownAlpha() { return manager()->background()->layer()->presentation()->opacity(); }
    std::string title() { return manager()->label()->text(); }
    gfx::Rect inParent(const std::shared_ptr<ui::View>& v) { return v->convertRectToView(v->bounds(), parent.get()); }

    std::shared_ptr<ui::View> parent;
};

}  // namespace

TEST_F(VeilTest, AppearsOnlyAfterItsDelayAndFadesIn)
{
    auto quick = makeVeil("Loading");
    quick->show();
    EXPECT_TRUE(quick->visible());  // current, although still waiting
    auto bg = manager()->background();
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->superview(), parent);
    EXPECT_EQ(bg->frame(), parent->bounds());
    EXPECT_EQ(bg->autoresizingMask(), ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    EXPECT_EQ(manager()->containerView()->layer()->cornerRadius(), 10);
    pump(0.49);
    EXPECT_FALSE(onScreen());
    quick->hide();
    EXPECT_FALSE(quick->visible());
    pump(2);
    EXPECT_FALSE(onScreen());  // shown and hidden within its delay: never seen
    EXPECT_EQ(bg->alpha(), 0);

    auto slow = makeVeil("Loading");
    slow->setDelay(1);
    slow->show();
    pump(0.99);
    EXPECT_FALSE(onScreen());
    pump(0.02);
    EXPECT_TRUE(onScreen());
    pump(0.15);
    EXPECT_GT(shownAlpha(), 0.2);
    EXPECT_LT(shownAlpha(), 0.8);
    pump(0.2);
    EXPECT_EQ(shownAlpha(), 1);
    EXPECT_EQ(title(), "Loading");

    // The parent grows: the layer follows and the panel stays in the middle.
    parent->setFrame({0, 0, 768, 1024});
    endTurn();
    EXPECT_EQ(bg->frame(), (gfx::Rect{0, 0, 768, 1024}));
    EXPECT_EQ(inParent(manager()->containerView()).midX(), 384);
    EXPECT_EQ(inParent(manager()->containerView()).midY(), 512);
}

TEST_F(VeilTest, ChangesBeforeItAppearsStartTheDelayAgain)
{
    auto veil = makeVeil("Syncing");
    veil->show();
    for (int i = 0; i < 20; ++i) {
        veil->setDescription("Item " + std::to_string(i));
        pump(0.1);
        EXPECT_FALSE(onScreen()) << i;
    }
    pump(0.35);  // the last change was 0.4 s ago
    EXPECT_FALSE(onScreen());
    pump(0.1);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(manager()->description()->text(), "Item 19");
    veil->setDelay(5);  // only the next show or update uses it
    pump(1);
    EXPECT_TRUE(onScreen());
}

TEST_F(VeilTest, TheNewestShownVeilIsOnScreenAndHidingItBringsBackTheOneBelowAtOnce)
{
    auto first = makeVeil("First", "one");
    auto second = makeVeil("Second", "two");
    first->show();
    pump(1);
    ASSERT_TRUE(onScreen());
    second->show();
    EXPECT_EQ(title(), "Second");
    EXPECT_FALSE(first->visible());
    EXPECT_TRUE(second->visible());

    // Hiding a veil that is not current changes nothing on screen.
    auto third = makeVeil("Third");
    third->show();
    second->show();  // shown again: it is appended again and current
    third->hide();
    EXPECT_EQ(title(), "Second");
    EXPECT_EQ(manager()->veils(), (std::vector<OVVeil*>{first.get(), second.get(), second.get()}));

    // Hiding the current one puts the first one's texts up at once, without fading out.
    second->hide();
    EXPECT_EQ(manager()->veils(), (std::vector<OVVeil*>{first.get()}));
    EXPECT_EQ(manager()->currentVeil(), first.get());
    EXPECT_EQ(title(), "First");
    EXPECT_EQ(manager()->description()->text(), "one");
    EXPECT_EQ(manager()->background()->alpha(), 1);
    EXPECT_FALSE(manager()->background()->layer()->animationForKey("opacity"));
    pump(1);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(shownAlpha(), 1);
}

TEST_F(VeilTest, TheLastHideFadesOutAndAShowDuringTheFadeKeepsItUp)
{
    auto veil = makeVeil("Loading");
    veil->show();
    pump(1);
    veil->hide();
    EXPECT_TRUE(onScreen());  // fading
    pump(0.15);
    EXPECT_GT(shownAlpha(), 0.2);
    EXPECT_LT(shownAlpha(), 0.8);
    pump(0.2);
    EXPECT_FALSE(onScreen());
    EXPECT_EQ(manager()->background()->alpha(), 0);

    // Shown again half way through the fade: it comes back and stays.
    veil->show();
    pump(1);
    veil->hide();
    pump(0.1);
    veil->show();
    pump(0.25);
    EXPECT_TRUE(onScreen());
    pump(1);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(shownAlpha(), 1);
}

TEST_F(VeilTest, AnExpectedDurationFillsTheBarThenTheSpinnerTurns)
{
    auto veil = makeVeil("Resolving Connection");
    veil->setDuration(10);
    ASSERT_TRUE(veil->durationSetDate());
    veil->show();
    auto bar = manager()->progressView();
    auto spinner = manager()->activityIndicator();
    pump(0.5);
    EXPECT_EQ(bar->alpha(), 1);
    EXPECT_EQ(spinner->alpha(), 0);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_NEAR(bar->progress(), 0.05, 0.011);
    pump(4.5);
    EXPECT_NEAR(bar->progress(), 0.5, 0.011);  // moves ten times a second
    pump(5.1);
    EXPECT_EQ(bar->alpha(), 0);
    EXPECT_EQ(spinner->alpha(), 1);
    EXPECT_TRUE(spinner->isAnimating());

    // A determinate progress is written at once; a duration of 0 forgets the date.
    veil->setProgress(0.3);
    EXPECT_EQ(bar->progress(), 0.3);
    EXPECT_EQ(bar->alpha(), 1);
    veil->setDuration(0);
    EXPECT_FALSE(veil->durationSetDate());
    EXPECT_TRUE(veil->dirty());
}

TEST_F(VeilTest, ThePanelStacksWhatShowsOnOneAxisInTheMiddle)
{
    auto veil = makeVeil("Loading", "Please wait");
    veil->setCancel([] {});
    veil->show();
    pump(1);
    auto m = manager();
    gfx::Rect panel = inParent(m->containerView());
    // 14 + title 30 (as tall as the button) + 12 + spinner 37 + 12 + second line 17 + 12 + button 30 + 14.
    EXPECT_EQ(panel, (gfx::Rect{422, 295, 180, 178}));
    gfx::Rect label = m->label()->frame(), spinner = m->activityIndicator()->frame(),
              description = m->description()->frame(), button = m->cancelButton()->frame();
    EXPECT_EQ(label.origin.y, 14);
    EXPECT_EQ(label.size.height, 30);
    EXPECT_EQ(spinner.origin.y, 56);
    EXPECT_EQ(description.origin.y, 105);
    EXPECT_EQ(button.origin.y, 134);
    for (auto r : {label, spinner, description, button}) EXPECT_EQ(r.midX(), 90);
    EXPECT_EQ(m->cancelButton()->alpha(), 1);

    // Nothing but the spinner: the panel shrinks around it; the lines are hidden.
    auto bare = std::make_shared<OVVeil>();
    bare->show();
    pump(0.3);
    EXPECT_EQ(inParent(m->containerView()), (gfx::Rect{422, 351.5, 180, 65}));
    EXPECT_EQ(m->label()->alpha(), 0);
    EXPECT_EQ(m->description()->alpha(), 0);
    EXPECT_EQ(m->cancelButton()->alpha(), 0);
    EXPECT_EQ(m->activityIndicator()->frame().origin.y, 14);

    // A long title widens the panel up to its maximum; the bar needs 200 points and margins.
    bare->setLabel(std::string(60, 'x'));
    EXPECT_EQ(inParent(m->containerView()).size.width, 280);
    bare->setLabel("");
    bare->setProgress(0.5);
    EXPECT_EQ(inParent(m->containerView()).size.width, 240);
    EXPECT_EQ(m->progressView()->frame(), (gfx::Rect{20, 14, 200, 2}));
}

TEST_F(VeilTest, CancelRunsTheBlockAndTheVeilStaysUntilItsOwnerHidesIt)
{
    int cancelled = 0;
    auto veil = makeVeil("Loading");
    veil->setCancel([&] { ++cancelled; });
    veil->show();
    pump(1);
    testing_support::InputSimulator input(parent);
    gfx::Rect button = inParent(manager()->cancelButton());
    input.tap({button.midX(), button.midY()});
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(veil->visible());
    EXPECT_EQ(manager()->cancelButton()->actionsForTarget(manager().get(), ui::Control::TouchUpInside),
              (std::vector<std::string>{"cancelTapped:"}));

    // The block may hide and drop the veil.
    std::shared_ptr<OVVeil> held = veil;
    veil->setCancel([&held] { held.reset(); });
    veil.reset();
    manager()->cancelTapped(nullptr);
    EXPECT_EQ(manager()->currentVeil(), nullptr);
    manager()->cancelTapped(nullptr);  // nothing current: nothing happens
}

TEST_F(VeilTest, AConnectionChangeOrFreeingAVeilHidesIt)
{
    auto a = makeVeil("A");
    auto b = makeVeil("B");
    auto c = makeVeil("C");
    a->show();
    b->show();
    c->show();
    pump(1);
    c.reset();  // freed: hidden, B takes over
    EXPECT_EQ(manager()->currentVeil(), b.get());
    EXPECT_EQ(title(), "B");
    fnd::NotificationCenter::defaultCenter().post("OVServerCurrentConnectionDidChange");
    EXPECT_TRUE(manager()->veils().empty());
    EXPECT_FALSE(a->visible());
    EXPECT_FALSE(b->visible());
    pump(0.5);
    EXPECT_FALSE(onScreen());
}
