/*
 * Holds the threads that call pass() while closed and lets them go by a count of releases under
 * one mutex; tearDown() overrides both until reset().
 */
#include "Tests/Peers/MediaServer/Gate.h"

#include "Tests/Peers/MediaServer/Locked.h"

namespace peers {

void Gate::close() { setLocked(mutex_, closed_, true); }

void Gate::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
    ++releases_;
    cv_.notify_all();
}

bool Gate::isClosed() const { return lockedCopy(mutex_, closed_); }

size_t Gate::waiting() const { return lockedCopy(mutex_, waiting_); }

bool Gate::pass()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (tornDown_) return false;
    if (!closed_) return true;
    // Waits for a newer release count, not for closed_: a close() right after release() does not
    // catch threads already let go.
    const uint64_t seen = releases_;
    ++waiting_;
    cv_.wait(lock, [&] { return tornDown_ || releases_ != seen; });
    --waiting_;
    return !tornDown_;
}

void Gate::tearDown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    tornDown_ = true;
    cv_.notify_all();
}

void Gate::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    tornDown_ = false;
    closed_ = false;
}

}  // namespace peers
