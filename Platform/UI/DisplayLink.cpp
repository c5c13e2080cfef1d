#include "Platform/UI/DisplayLink.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Timer.h"

#include <algorithm>

namespace ui {

DisplayLink::DisplayLink(Target target, double refreshRate)
    : target_(std::move(target)), duration_(refreshRate > 0 ? 1 / refreshRate : 1.0 / 60)
{
}

DisplayLink::~DisplayLink()
{
    if (timer_) timer_->invalidate();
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
    if (modes_.empty()) loop_ = nullptr;
    reschedule();
}

void DisplayLink::setFrameInterval(int n)
{
    frameInterval_ = std::max(1, n);
    reschedule();
}

void DisplayLink::invalidate()
{
    valid_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    target_ = {};
    loop_ = nullptr;
    modes_.clear();
}

void DisplayLink::reschedule()
{
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!valid_ || !loop_ || modes_.empty()) return;
    // The loop keeps the link (through its timer) until the link is invalidated.
    auto strong = std::dynamic_pointer_cast<DisplayLink>(weak_from_this().lock());
    timer_ = fnd::Timer::scheduled(
        duration_ * frameInterval_, true,
        [self = strong](fnd::Timer&) {
            if (!self || self->paused_ || !self->target_) return;
            self->timestamp_ = fnd::Clock::hostTime();
            auto target = self->target_;
            target(*self);
        },
        modes_, loop_);
}

}  // namespace ui
