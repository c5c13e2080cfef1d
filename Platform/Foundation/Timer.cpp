#include "Platform/Foundation/Timer.h"

#include "Platform/Foundation/Clock.h"

#include <cmath>

namespace fnd {

namespace {
// A repeating timer never fires more often than this, so a zero interval cannot spin.
constexpr double kMinimumRepeatInterval = 0.0001;
}

Timer::Timer(double interval, bool repeats, Block block, Modes modes)
    : TimedSource(Clock::hostTime() + std::max(interval, 0.0), std::move(modes)),
      interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0)),
      repeats_(repeats), block_(std::move(block))
{
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Block block, const Modes& modes,
                                        RunLoop* loop)
{
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block), modes);
    (loop ? *loop : RunLoop::current()).addTimedSource(timer);
    return timer;
}

void Timer::invalidateOnly()
{
    Block block;  // released after the lock: its captures may do anything when freed
    std::lock_guard<std::mutex> lock(mutex_);
    valid_ = false;
    block.swap(block_);
}

void Timer::invalidate()
{
    invalidateOnly();
    removeFromLoop();
}

void Timer::setFireHostTime(double hostTime)
{
    fireTime_ = hostTime;
    wakeLoop();
}

bool Timer::runBlock()
{
    Block block;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) return false;
        block = block_;  // a copy: invalidate() from the block must not free what is running
    }
    if (repeats_) {
        // Next fire time first, so the block may still move it.
        const double now = Clock::hostTime();
        double next = fireHostTime() + interval_;
        if (next <= now) next += std::ceil((now - next) / interval_ + 1e-9) * interval_;
        if (next <= now) next = now + interval_;
        fireTime_ = next;
    }
    auto self = weak_from_this().lock();  // the block may drop the last outside reference
    if (block) block(*this);
    if (!repeats_) {
        invalidateOnly();
        return false;
    }
    return valid_.load();
}

bool Timer::fireSource() { return runBlock(); }

void Timer::fire()
{
    Block block;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) return;
        block = block_;
    }
    auto self = weak_from_this().lock();
    if (block) block(*this);
    if (!repeats_) invalidate();
}

}  // namespace fnd
