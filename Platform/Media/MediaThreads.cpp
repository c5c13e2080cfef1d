#include "Platform/Media/MediaThreads.h"

#include <chrono>
#include <algorithm>
#include <deque>
#include <exception>

namespace av::detail {

struct MediaThreadPool {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<MediaJob>> queue;  // jobs no thread has taken yet
    // Threads not running a job: waiting, started and not yet looking, or back from a job. Each
    // looks at the queue before it waits or ends, so a job pushed while they are counted here is
    // taken by one of them.
    int idle = 0;
    int started = 0;
    int jobs = 0;

    // Made once and never destroyed: the kept threads wait on it until the process ends.
    static MediaThreadPool& shared()
    {
        static auto* pool = new MediaThreadPool;
        return *pool;
    }

    // Runs the job, then every job that was handed on to follow it, on this thread.
    void run(std::shared_ptr<MediaJob> job)
    {
        while (job) {
            std::function<void()> work;
            {
                std::lock_guard lock(job->mutex_);
                job->thread_ = std::this_thread::get_id();
                work = std::move(job->work_);
                job->work_ = nullptr;
            }
            try {
                if (work) work();
            } catch (const std::exception&) {
                // The job's own border catches what it expects; the thread lives on for the next job.
            }
            work = nullptr;  // what the work held is released before anybody waiting is told
            std::shared_ptr<MediaJob> next;
            {
                std::lock_guard lock(job->mutex_);
                job->returned_ = true;
                next = std::move(job->next_);
                job->next_ = nullptr;
            }
            if (!next) {
                // Counted free before the waiter is told, so that a job started right after the
                // wait goes to this thread.
                std::lock_guard lock(mutex);
                ++idle;
            }
            {
                std::lock_guard lock(job->mutex_);
                job->finished_ = true;
                job->thread_ = {};
            }
            job->cv_.notify_all();
            job = std::move(next);
        }
    }

    void loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!queue.empty()) {
                auto job = std::move(queue.front());
                queue.pop_front();
                --idle;
                lock.unlock();
                run(std::move(job));
                lock.lock();
                continue;
            }
            if (idle > kMaxIdleMediaThreads) break;
            if (!cv.wait_for(lock, std::chrono::duration<double>(kIdleMediaThreadSeconds), [&] { return !queue.empty(); }))
                break;
        }
        --idle;
    }

    void start(const std::shared_ptr<MediaJob>& job)
    {
        std::unique_lock lock(mutex);
        ++jobs;
        queue.push_back(job);
        if (size_t(idle) >= queue.size()) {
            lock.unlock();
            cv.notify_one();
            return;
        }
        ++started;
        ++idle;
        lock.unlock();
        try {
            std::thread([this] { loop(); }).detach();
        } catch (...) {
            // No thread could be started: the job is not left behind for one that never comes.
            lock.lock();
            --started;
            --idle;
            std::erase(queue, job);
            throw;
        }
    }
};

void MediaJob::wait()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return finished_; });
}

bool MediaJob::isFinished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

bool MediaJob::isRunningOnThisThread() const
{
    std::lock_guard lock(mutex_);
    return !finished_ && thread_ == std::this_thread::get_id();
}

std::shared_ptr<MediaJob> startMediaJob(std::function<void()> work)
{
    auto job = std::make_shared<MediaJob>();
    job->work_ = std::move(work);
    MediaThreadPool::shared().start(job);
    return job;
}

std::shared_ptr<MediaJob> startMediaJobAfter(const std::shared_ptr<MediaJob>& before, std::function<void()> work)
{
    if (before) {
        std::lock_guard lock(before->mutex_);
        if (!before->returned_ && !before->next_) {
            auto job = std::make_shared<MediaJob>();
            job->work_ = std::move(work);
            before->next_ = job;
            auto& pool = MediaThreadPool::shared();
            std::lock_guard poolLock(pool.mutex);
            ++pool.jobs;
            return job;
        }
    }
    return startMediaJob(std::move(work));
}

int mediaThreadsStarted()
{
    auto& pool = MediaThreadPool::shared();
    std::lock_guard lock(pool.mutex);
    return pool.started;
}

int mediaJobsStarted()
{
    auto& pool = MediaThreadPool::shared();
    std::lock_guard lock(pool.mutex);
    return pool.jobs;
}

int idleMediaThreads()
{
    auto& pool = MediaThreadPool::shared();
    std::lock_guard lock(pool.mutex);
    return pool.idle;
}

}  // namespace av::detail
