// The direction lock and the average velocity, driven by scripted touches on the manual clock.
#include "Source/ui-framework/OVPanGestureRecognizer.h"

#include "Platform/UI/View.h"
#include "Tests/Source/ui-framework/FrameworkTest.h"
#include "Tests/Support/InputSimulator.h"

#include <gtest/gtest.h>

namespace {

using ui::GestureState;

// Feeds scripted touches to pan recognizers and reads back their state, translation and average
// velocity. The simulator works on a 400 by 400 root holding a 300 by 300 target at (50, 50), so
// recognizers can sit on either view. The lock tests look at what the first moves of a drag do,
// while the velocity test puts waits between touches, because the time since touch-down is the
// divisor.
class PanTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        root = std::make_shared<ui::View>(gfx::Rect{0, 0, 400, 400});
        target = std::make_shared<ui::View>(gfx::Rect{50, 50, 300, 300});
        root->addSubview(target);
        sim = std::make_unique<testing_support::InputSimulator>(root);
    }
    std::shared_ptr<ui::View> root, target;
    std::unique_ptr<testing_support::InputSimulator> sim;
};

// Fails ends in the Failed state. Held leaves the recognizer Possible with a zero translation, as
// if the move had not come. PassedOn means that the move shows up in full in the translation.
enum class Outcome { Fails, Held, PassedOn };

struct LockRow {
    int64_t lock;
    // An offset from the touch-down and not a place: {5, 12} from (100, 100) puts the touch at
    // (105, 112).
    gfx::Point move;
    Outcome outcome;
};

TEST_F(PanTest, DirectionLockFailsHoldsOrPassesOnTheFirstMove)
{
    const gfx::Point start{100, 100};
    // The horizontal lock fails when the vertical part is more than twice the horizontal one, so
    // {8, 10} survives (10 < 16) and is held. The vertical lock mirrors the ratio but has no 20
    // point hold: {2, 5} goes through at once.
    const LockRow rows[] = {
        {OVPanGestureRecognizer::DirectionHorizontal, {5, 12}, Outcome::Fails},     // 12 > 2 x 5
        {OVPanGestureRecognizer::DirectionHorizontal, {8, 10}, Outcome::Held},      // mostly vertical, < 20 pt
        {OVPanGestureRecognizer::DirectionHorizontal, {12, 5}, Outcome::Held},      // horizontal, < 20 pt
        {OVPanGestureRecognizer::DirectionHorizontal, {7, 7}, Outcome::PassedOn},   // dx == dy is never held
        {OVPanGestureRecognizer::DirectionHorizontal, {25, 3}, Outcome::PassedOn},
        {OVPanGestureRecognizer::DirectionHorizontal, {-25, 3}, Outcome::PassedOn}, // either way along x
        {OVPanGestureRecognizer::DirectionVertical, {3, 5}, Outcome::Fails},        // 6 > 5
        {OVPanGestureRecognizer::DirectionVertical, {2, 5}, Outcome::PassedOn},     // 4 < 5
        {OVPanGestureRecognizer::DirectionVertical, {0, 30}, Outcome::PassedOn},
        {OVPanGestureRecognizer::DirectionNone, {5, 12}, Outcome::PassedOn},
    };
    for (const auto& row : rows) {
        // Each row gets a new recognizer, taken off again at the end, so a Failed state can't
        // carry over into the next row.
        auto pan = std::make_shared<OVPanGestureRecognizer>();
        pan->setDirection(row.lock);
        target->addGestureRecognizer(pan);
        int f = sim->touchDown(start);
        sim->touchMove(f, {start.x + row.move.x, start.y + row.move.y});
        std::string what = "lock " + std::to_string(row.lock) + " move (" + std::to_string(row.move.x) + ", " +
                           std::to_string(row.move.y) + ")";
        // Read while the finger is still down, since lifting it could change the state and the
        // translation.
        gfx::Point t = pan->translationInView(target.get());
        switch (row.outcome) {
        case Outcome::Fails: EXPECT_EQ(pan->state(), GestureState::Failed) << what; break;
        case Outcome::Held:
            EXPECT_EQ(pan->state(), GestureState::Possible) << what;
            EXPECT_EQ(t, gfx::Point(0, 0)) << what;
            break;
        case Outcome::PassedOn:
            // Only failure is ruled out here, because whether a short move such as {2, 5} is
            // enough to begin the gesture is up to the platform pan.
            EXPECT_NE(pan->state(), GestureState::Failed) << what;
            EXPECT_EQ(t, row.move) << what;
            break;
        }
        sim->touchUp(f);
        target->removeGestureRecognizer(pan.get());
    }
}

TEST_F(PanTest, HorizontalDragBeginsOnlyPastTwentyPoints)
{
    auto pan = std::make_shared<OVPanGestureRecognizer>();
    pan->setDirection(OVPanGestureRecognizer::DirectionHorizontal);
    std::vector<GestureState> states;
    // Records the state at each callback, so an empty list means that the target has not been
    // called at all.
    pan->addTarget([&](ui::GestureRecognizer& g) { states.push_back(g.state()); });
    target->addGestureRecognizer(pan);
    int f = sim->touchDown({100, 100});
    sim->touchMove(f, {115, 102});  // the platform pan would begin here (15 pt); the lock holds it
    EXPECT_TRUE(states.empty());
    // This step is only 10 points long, but the touch is now 25 from where it went down, which is
    // past the 20 of the lock.
    sim->touchMove(f, {125, 102});
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), GestureState::Began);
    EXPECT_EQ(pan->originView(), target);
    sim->touchUp(f);
}

TEST_F(PanTest, AverageVelocityCountsFromTouchDownAndFromTheSetTranslation)
{
    auto pan = std::make_shared<OVPanGestureRecognizer>();
    auto edge = std::make_shared<OVScreenEdgePanGestureRecognizer>();
    edge->setEdges(ui::RectEdgeLeft);
    target->addGestureRecognizer(pan);
    root->addGestureRecognizer(edge);
    // Lets the pan on the target and the edge pan on the root follow the same touch; otherwise one
    // of them beginning could shut out the other.
    struct Both : ui::GestureRecognizerDelegate {
        bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override
        {
            return true;
        }
    };
    auto both = std::make_shared<Both>();
    pan->setDelegate(both);
    edge->setDelegate(both);

    int f = sim->touchDown({60, 100});  // within 20 pt of the root's left edge
    sim->wait(0.25);
    sim->touchMove(f, {160, 100});
    // From x 60 to 160 in 0.25 s: 100 / 0.25 = 400 points a second.
    EXPECT_EQ(pan->averageVelocityInView(target.get()), gfx::Point(400, 0));
    EXPECT_EQ(edge->averageVelocityInView(root.get()), gfx::Point(0, 0)) << "60 pt is not at the edge";

    // A translation set back to zero becomes the base: only what follows counts.
    pan->setTranslation({0, 0}, target.get());
    sim->wait(0.25);
    sim->touchMove(f, {210, 100});
    // Setting the translation moves the base of the distance but not of the time: 210 - 160 = 50
    // points over both waits, and not 50 / 0.25 = 200.
    EXPECT_EQ(pan->averageVelocityInView(target.get()), gfx::Point(100, 0));  // (50 - 0) / 0.5 s
    sim->touchUp(f);

    // Starts at the root's left edge and outside the target, whose left side is at x 50.
    int g = sim->touchDown({5, 100});
    sim->wait(0.5);
    sim->touchMove(g, {105, 150});
    // The new touch has its own start time: (100, 50) points over 0.5 s.
    EXPECT_EQ(edge->averageVelocityInView(root.get()), gfx::Point(200, 100));
    sim->touchUp(g);
}

}  // namespace
