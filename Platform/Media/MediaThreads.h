#pragma once
// The threads that open assets and run player items' engines. Starting a thread costs about as
// much as opening a stream on a busy machine (milliseconds), while waking one that waits costs
// microseconds; every play needs two (the asset's load, then the item's engine). So a thread that
// has done its job waits a while for the next one before it ends, and a job goes to such a thread
// when there is one. A job that follows another (the engine of the item made from an asset the
// other job is still preparing) runs on that job's thread right after it, when it comes in time:
// no thread is woken for it, and the thread that hands it over goes on undisturbed.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace av::detail {

class MediaJob {
public:
    // Blocks until the job's work has returned and what it held is released. Not from the job's
    // own thread (see isRunningOnThisThread()).
    void wait();
    bool isFinished() const;
    bool isRunningOnThisThread() const;

private:
    friend struct MediaThreadPool;
    friend std::shared_ptr<MediaJob> startMediaJob(std::function<void()> work);
    friend std::shared_ptr<MediaJob> startMediaJobAfter(const std::shared_ptr<MediaJob>& before,
                                                        std::function<void()> work);
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> work_;
    std::thread::id thread_;
    bool returned_ = false;         // the work has returned: nothing can follow on its thread any more
    std::shared_ptr<MediaJob> next_;  // the job that runs on this thread next
    bool finished_ = false;
};

// Runs `work` on a kept thread, or a new one when every kept thread is busy. An exception that
// leaves `work` ends the job, not the thread.
std::shared_ptr<MediaJob> startMediaJob(std::function<void()> work);
// Runs `work` on the thread of `before` as soon as before's work returns, when it has not returned
// yet; otherwise (or when `before` is null) as startMediaJob does. `before` counts as finished
// when its own work has returned, not when the work that follows it has.
std::shared_ptr<MediaJob> startMediaJobAfter(const std::shared_ptr<MediaJob>& before, std::function<void()> work);

// Threads kept waiting for a job at most, and for how long (seconds) each waits before it ends.
constexpr int kMaxIdleMediaThreads = 4;
constexpr double kIdleMediaThreadSeconds = 60;

// For tests: threads and jobs started since the process began, and threads not running a job.
int mediaThreadsStarted();
int mediaJobsStarted();
int idleMediaThreads();

}  // namespace av::detail
