#pragma once
// The test thread is the main thread; every test starts and ends with an empty main loop
// and the system clock. ManualClockTest also installs the manual clock.

#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"

namespace fnd::test {

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunLoop::setMainThread();
        RunLoop::resetMainForTesting();
    }
    void TearDown() override { RunLoop::resetMainForTesting(); }
};

class ManualClockTest : public MainLoopTest {
protected:
    void SetUp() override
    {
        MainLoopTest::SetUp();
        clock = &Clock::installManual();
        start = clock->hostTime();
    }
    // Rounded to microseconds so that sums of host times compare exactly.
    double elapsed() const { return std::round((clock->hostTime() - start) * 1e6) / 1e6; }

    ManualClock* clock = nullptr;
    double start = 0;
};

}  // namespace fnd::test
