// The kept threads that open assets and run engines: a job goes to a waiting thread when there is
// one, jobs never wait for each other, what a job held is released before its waiter goes on, and
// a second play of the same file starts no thread.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MediaThreads.h"
#include "Platform/Media/PlayerItem.h"
#include "Tests/Platform/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

using namespace av;
using namespace av::detail;

namespace {

// Runs `count` jobs that all wait until every one of them has started: they can only finish when
// each got a thread of its own. Returns once all have finished, with the threads they ran on.
std::set<std::thread::id> runTogether(int count)
{
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    std::set<std::thread::id> threads;
    std::vector<std::shared_ptr<MediaJob>> jobs;
    for (int i = 0; i < count; ++i)
        jobs.push_back(startMediaJob([&] {
            std::unique_lock lock(mutex);
            ++running;
            threads.insert(std::this_thread::get_id());
            cv.notify_all();
            cv.wait(lock, [&] { return running == count; });
        }));
    for (auto& job : jobs) job->wait();
    return threads;
}

bool waitFor(const std::function<bool()>& condition)
{
    return fnd::RunLoop::main().runUntil(condition, 20);
}

TEST(MediaThreadsTest, JobsRunSideBySideAndTheirThreadsWaitForTheNext)
{
    // More jobs at once than threads are kept: none waits for another.
    const int together = kMaxIdleMediaThreads + 2;
    EXPECT_EQ(runTogether(together).size(), size_t(together));
    // The threads beyond those kept end; the kept ones wait.
    ASSERT_TRUE(waitFor([] { return idleMediaThreads() == kMaxIdleMediaThreads; })) << idleMediaThreads();
    // As many jobs again as threads wait: no thread is started for them, one after the other or
    // all at once.
    const int started = mediaThreadsStarted();
    for (int i = 0; i < 3; ++i) startMediaJob([] {})->wait();
    ASSERT_TRUE(waitFor([] { return idleMediaThreads() == kMaxIdleMediaThreads; }));
    EXPECT_EQ(runTogether(kMaxIdleMediaThreads).size(), size_t(kMaxIdleMediaThreads));
    EXPECT_EQ(mediaThreadsStarted(), started);
}

TEST(MediaThreadsTest, AJobsWaiterFindsWhatTheJobHeldReleasedAndAThrowingJobEndsOnlyItself)
{
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> weak = held;
    std::atomic<bool> onItsThread{false};
    std::shared_ptr<MediaJob> job;
    std::mutex mutex;
    {
        std::lock_guard lock(mutex);
        job = startMediaJob([held = std::move(held), &onItsThread, &job, &mutex] {
            std::lock_guard lock(mutex);
            onItsThread = job->isRunningOnThisThread();
        });
    }
    EXPECT_FALSE(job->isRunningOnThisThread());
    job->wait();
    EXPECT_TRUE(job->isFinished());
    EXPECT_TRUE(onItsThread);
    EXPECT_TRUE(weak.expired());

    ASSERT_TRUE(waitFor([] { return idleMediaThreads() >= 1; }));
    const int started = mediaThreadsStarted();
    auto thrower = startMediaJob([] { throw std::runtime_error("broken"); });
    thrower->wait();
    EXPECT_TRUE(thrower->isFinished());
    ASSERT_TRUE(waitFor([] { return idleMediaThreads() >= 1; }));
    startMediaJob([] {})->wait();
    EXPECT_EQ(mediaThreadsStarted(), started);
}

// A job handed on while the job before it still runs follows on that job's thread, and the job
// before counts as finished once its own work has returned; one handed on too late goes to a
// waiting thread like any other.
TEST(MediaThreadsTest, AJobHandedOnInTimeFollowsOnTheThreadOfTheJobBefore)
{
    runTogether(2);
    ASSERT_TRUE(waitFor([] { return idleMediaThreads() >= 2; }));
    const int started = mediaThreadsStarted();

    std::mutex mutex;
    std::condition_variable cv;
    bool release = false, releaseNext = false;
    std::thread::id first, second;
    auto before = startMediaJob([&] {
        std::unique_lock lock(mutex);
        first = std::this_thread::get_id();
        cv.wait(lock, [&] { return release; });
    });
    auto next = startMediaJobAfter(before, [&] {
        std::unique_lock lock(mutex);
        second = std::this_thread::get_id();
        cv.wait(lock, [&] { return releaseNext; });
    });
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    before->wait();  // while the job that follows still runs
    EXPECT_FALSE(next->isFinished());
    {
        std::lock_guard lock(mutex);
        releaseNext = true;
    }
    cv.notify_all();
    next->wait();
    EXPECT_NE(first, std::thread::id());
    EXPECT_EQ(second, first);

    // `before` has returned: the job goes to a waiting thread (none is started for it).
    ASSERT_TRUE(waitFor([] { return idleMediaThreads() >= 2; }));
    std::atomic<bool> ran{false};
    startMediaJobAfter(before, [&] { ran = true; })->wait();
    EXPECT_TRUE(ran);
    startMediaJobAfter(nullptr, [] {})->wait();
    EXPECT_EQ(mediaThreadsStarted(), started);
}

// What a play needs: the asset's load, then the engine. With two threads waiting, playing a file
// to its first picture starts none.
TEST(MediaThreadsTest, APlayTakesWaitingThreadsForItsLoadAndItsEngine)
{
    runTogether(2);
    ASSERT_TRUE(waitFor([] { return idleMediaThreads() >= 2; }));
    const int started = mediaThreadsStarted();
    const int jobs = mediaJobsStarted();
    const int idle = idleMediaThreads();
    auto asset = std::make_shared<Asset>(media_test::mediaFile("Movies/Clip A.mp4"));
    bool loaded = false;
    asset->loadValuesAsynchronously({kAssetKeyPlayable}, [&] { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    auto item = PlayerItem::withAsset(asset);
    auto out = std::make_shared<VideoOutput>();
    item->addOutput(out);
    ASSERT_TRUE(waitFor([&] { return out->hasNewPixelBufferForItemTime(Time::zero()); }));
    EXPECT_EQ(mediaThreadsStarted(), started);
    EXPECT_EQ(mediaJobsStarted() - jobs, 2);
    // The engine holds its thread while the item lives, and gives it back when it ends.
    EXPECT_TRUE(waitFor([&] { return idleMediaThreads() == idle - 1; })) << idleMediaThreads();
    item->invalidate();
    EXPECT_EQ(idleMediaThreads(), idle);
}

}  // namespace
