#pragma once
// A test on the manual clock with the main loop driven by hand.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"

#include <gtest/gtest.h>

namespace testing_support {

class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override { clock_ = &fnd::Clock::installManual(); }

    // Moves time on (running the timers, delayed performs and animation frames due on the way),
    // then finishes the loop turn.
    void pump(double seconds)
    {
        clock_->advance(seconds);
        fnd::RunLoop::main().runPending();
    }
    // Ends the current loop turn (layout pass, implicit commit, blocks performed for later).
    void endTurn() { fnd::RunLoop::main().runPending(); }
    double now() const { return fnd::Clock::hostTime(); }

    fnd::ManualClock* clock_ = nullptr;
};

}  // namespace testing_support
