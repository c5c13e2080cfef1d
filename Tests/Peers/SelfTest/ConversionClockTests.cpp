// The remaining time the media server publishes for its current conversion: on its working clock
// it is the time the file still takes at that clock's pace, and with nothing converting there is
// none.

#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Queue {
    peers::MediaServer server;
    peers::ItemDownloads downloads{server};
    peers::ManagerStateControl managerState{server};
    peers::Conversions conversions{server, managerState, downloads};

    int secondsRemaining() const
    {
        return managerState.state()["ConversionState.state"]["secondsRemaining"].asInt();
    }
};

TEST(ConversionClockTest, TheRemainingTimeIsTheCurrentFilesTimeOnTheWorkingClock)
{
    struct Case {
        double tickSeconds;
        int ticksPerFile;
        uint64_t size;
        int64_t written;
        int seconds;  // worked out by hand: ticks still to go times the tick, rounded up
    } cases[] = {
        {1.0, 4, 4000, 0, 4},
        {1.0, 4, 4000, 2000, 2},
        {1.0, 4, 4000, 3999, 1},
        {0.25, 8, 8000, 0, 2},
        {0.5, 3, 3000, 0, 2},
        {0.5, 3, 3000, 2000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tickSeconds << " s x " << c.ticksPerFile << ", " << c.written << " of "
                                        << c.size);
        auto queue = std::make_unique<Queue>();
        // Held still, so that only the test moves the file.
        queue->conversions.setPaused(true);
        queue->conversions.startWorking(c.tickSeconds, c.ticksPerFile);
        queue->conversions.enqueue("c-1", c.size, c.size);
        if (c.written > 0) queue->conversions.setProgress(double(c.written) / double(c.size), c.written);
        EXPECT_EQ(queue->secondsRemaining(), c.seconds);

        // The file done and nothing waiting: no time left to report.
        queue->conversions.finishCurrent();
        EXPECT_EQ(queue->secondsRemaining(), 0);
    }
}

}  // namespace
