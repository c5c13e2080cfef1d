/*
 * Checks the clock in both modes: a manual one that moves only when told, and the system one that
 * follows the machine.
 */
#include "Tests/Platform/Foundation/MainLoopFixture.h"

#include <chrono>
#include <cmath>

using namespace fnd;

namespace {

class ClockTest : public fnd::test::MainLoopTest {};

TEST_F(ClockTest, ManualClockMovesWallAndHostTimeTogetherOnlyWhenAdvanced)
{
    ManualClock& manual = Clock::installManual();
    EXPECT_TRUE(Clock::isManual());
    EXPECT_EQ(Clock::manual(), &manual);
    EXPECT_EQ(&Clock::installManual(), &manual);

    manual.setNow(1000000000.0);
    // Host time is compared only with this earlier reading, since setNow fixes just the wall time.
    const double host = Clock::hostTime();
    EXPECT_EQ(Clock::now(), 1000000000.0);
    // The two scales differ by a constant, giving 21692800 here.
    EXPECT_EQ(Clock::absoluteTime(), 1000000000.0 - 978307200.0);

    manual.advance(2.5);
    EXPECT_EQ(Clock::now(), 1000000002.5);
    EXPECT_EQ(Clock::hostTime(), host + 2.5);

    manual.advance(-1);  // time never goes back
    EXPECT_EQ(Clock::hostTime(), host + 2.5);
}

TEST_F(ClockTest, SystemClockFollowsTheMachine)
{
    Clock::installSystem();
    EXPECT_FALSE(Clock::isManual());
    EXPECT_EQ(Clock::manual(), nullptr);
    const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Leaves room for a delay between the two readings.
    EXPECT_LT(std::fabs(Clock::now() - wall), 5.0);
    const double a = Clock::hostTime(), b = Clock::hostTime();
    EXPECT_LE(a, b);
}

}  // namespace
