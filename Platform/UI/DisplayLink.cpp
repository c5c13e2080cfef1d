/*
 * Calls a target at a screen's refresh rate by one of two routes. On the main loop the link
 * registers with the shared FrameClock, which calls clockTick; on another loop it runs a repeating
 * timer. Changes of mode, loop or interval all go through reschedule, which drops the old timer
 * and picks the route again.
 */
#include "Platform/UI/DisplayLink.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/UI/FrameClock.h"

#include <algorithm>

namespace ui {

// A rate of zero or less falls back to 60 per second, which also avoids dividing by zero.
DisplayLink::DisplayLink(Target target, double refreshRate)
    : target_(std::move(target)), duration_(refreshRate > 0 ? 1 / refreshRate : 1.0 / 60)
{
}

DisplayLink::~DisplayLink()
{
    if (timer_) timer_->invalidate();
}

void DisplayLink::setPaused(bool paused)
{
    if (paused_ == paused) return;
    paused_ = paused;
    if (!paused_ && onFrameClock_) FrameClock::shared().startTicking();
}

void DisplayLink::fire(double now)
{
    timestamp_ = now;
    // Calls a copy, because the target may call invalidate(), which empties target_ while the
    // function is still running.
    auto target = target_;
    if (target) target(*this);
}

void DisplayLink::clockTick(double now, const std::string& mode)
{
    if (!isActive() || !target_) return;
    bool inMode = false;
    for (const auto& m : modes_)
        if (m == mode || (m == fnd::kCommonRunLoopModes &&
                          (mode == fnd::kDefaultRunLoopMode || mode == fnd::kTrackingRunLoopMode)))
            inMode = true;
    if (!inMode) return;
    // Only ticks in a matching mode are counted. With an interval of 3 the target runs on ticks 3,
    // 6 and 9.
    if (++ticksSeen_ % uint64_t(frameInterval_) != 0) return;
    // Keeps the link alive through the callback, which may release its last other owner.
    auto keep = std::dynamic_pointer_cast<DisplayLink>(weak_from_this().lock());
    fire(now);
}


void DisplayLink::addToRunLoop(fnd::RunLoop& loop, const std::string& mode)
{
    if (!valid_) return;
    if (loop_ && loop_ != &loop) return;  // one loop per link
    loop_ = &loop;
    if (std::find(modes_.begin(), modes_.end(), mode) == modes_.end()) modes_.push_back(mode);
    reschedule();
}

void DisplayLink::removeFromRunLoop(fnd::RunLoop& loop, const std::string& mode)
{
    if (loop_ != &loop) return;
    modes_.erase(std::remove(modes_.begin(), modes_.end(), mode), modes_.end());
    // Without modes the link belongs to no loop and may be added to a different one.
    if (modes_.empty()) loop_ = nullptr;
    reschedule();
}

void DisplayLink::setFrameInterval(int n)
{
    // At least 1, since clockTick divides by it.
    frameInterval_ = std::max(1, n);
    reschedule();
}

void DisplayLink::invalidate()
{
    valid_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (onFrameClock_) FrameClock::shared().removeDisplayLink(this);
    onFrameClock_ = false;
    target_ = {};
    loop_ = nullptr;
    modes_.clear();
}

void DisplayLink::reschedule()
{
    if (timer_) timer_->invalidate();
    timer_.reset();
    auto strong = std::dynamic_pointer_cast<DisplayLink>(weak_from_this().lock());
    if (onFrameClock_ && (!valid_ || !loop_ || modes_.empty() || loop_ != &fnd::RunLoop::main())) {
        FrameClock::shared().removeDisplayLink(this);
        onFrameClock_ = false;
    }
    if (!valid_ || !loop_ || modes_.empty()) return;
    if (loop_ == &fnd::RunLoop::main() && strong && fnd::RunLoop::isMainThread()) {
        // The frame clock keeps the link until it is invalidated or removed.
        onFrameClock_ = true;
        // Counting starts over, so after a change the next call comes a full interval later.
        ticksSeen_ = 0;
        FrameClock::shared().addDisplayLink(strong);
        return;
    }
    // The loop keeps the link (through its timer) until the link is invalidated.
    timer_ = fnd::Timer::scheduled(
        duration_ * frameInterval_, true,
        [self = strong](fnd::Timer&) {
            if (!self || self->paused_ || !self->target_) return;
            self->fire(fnd::Clock::hostTime());
        },
        modes_, loop_);
}

}  // namespace ui
