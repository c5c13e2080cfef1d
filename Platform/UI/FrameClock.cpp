#include "Platform/UI/FrameClock.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/DisplayLink.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Transaction.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <cmath>

namespace ui {

FrameClock& FrameClock::shared()
{
    static FrameClock clock;
    return clock;
}

double FrameClock::interval() const
{
    double rate = Screen::main().refreshRate();
    return rate > 0 ? 1 / rate : 1.0 / 60;
}

bool FrameClock::isTicking() const { return tick_ != nullptr; }
bool FrameClock::isFramePending() const { return turnPending_; }

void FrameClock::setNeedsFrame()
{
    if (turnPending_) return;
    turnPending_ = true;
    const uint64_t seq = ++turnSeq_;
    detail::registerResetHook();
    fnd::RunLoop::main().perform(
        [seq] {
            auto& clock = FrameClock::shared();
            if (clock.turnSeq_ != seq || !clock.turnPending_) return;  // a tick ran the frame already
            clock.runFrame(false);
        },
        {fnd::kCommonRunLoopModes});
}

bool FrameClock::hasActiveDisplayLinks() const
{
    return std::any_of(links_.begin(), links_.end(), [](const auto& l) { return l->isActive(); });
}

bool FrameClock::wantsTicks() const { return Layer::hasRunningAnimations() || hasActiveDisplayLinks(); }

double FrameClock::nextFireHostTimeBesidesTicks()
{
    auto& loop = fnd::RunLoop::main();
    if (!tick_) return loop.nextFireHostTime();
    // The tick is taken off the loop for the look and put back at once, due when it was.
    tick_->cancel();
    tick_.reset();
    const double next = loop.nextFireHostTime();
    scheduleTick(std::max(0.0, nextTick_ - fnd::Clock::hostTime()));
    return next;
}

void FrameClock::startTicking()
{
    if (tick_ || inFrame_) return;  // a frame re-arms at its end
    armTick();
}

void FrameClock::armTick()
{
    if (tick_) return;
    detail::registerResetHook();
    const double now = fnd::Clock::hostTime();
    const double step = interval();
    // Ticks keep their cadence while they run back to back; a fresh start waits one interval.
    if (!(nextTick_ > now) || nextTick_ - now > step) nextTick_ = now + step;
    scheduleTick(nextTick_ - now);
}

void FrameClock::scheduleTick(double delay)
{
    tick_ = fnd::RunLoop::main().performAfter(
        delay,
        [] {
            auto& clock = FrameClock::shared();
            clock.tick_.reset();
            clock.runFrame(true);
        },
        {fnd::kCommonRunLoopModes});
}

void FrameClock::runFrame(bool tick)
{
    if (inFrame_) {
        // Asked for from inside a frame (a phase that ran the main loop's pending work): owed,
        // and run right after this frame, so that the request is not lost while it stays pending.
        frameOwed_ = true;
        return;
    }
    inFrame_ = true;
    // A phase that throws must not leave the clock believing a frame is still running, nor lose
    // a frame owed.
    struct EndOfFrame {
        FrameClock& clock;
        ~EndOfFrame()
        {
            clock.inFrame_ = false;
            if (!clock.frameOwed_) return;
            clock.frameOwed_ = false;
            clock.turnPending_ = false;
            clock.setNeedsFrame();
        }
    } endOfFrame{*this};
    turnPending_ = false;
    ++stats_.frames;
    stats_.layoutVisits = 0;
    stats_.layoutsRun = 0;

    // 1. Layout of the marked paths.
    detail::runLayoutPass();
    detail::layoutPendingLayers();
    if (tick) {
        ++stats_.ticks;
        nextTick_ += interval();
        // 2. Animation sampling: starts, stops, and damage where presentations moved.
        Layer::runAnimationFrame();
        // 3. Display links.
        fireDisplayLinks();
    }
    // 4. Commit and paint.
    detail::commitImplicitTransaction();
    auto painters = painters_;
    for (auto& p : painters) p.second();
    inFrame_ = false;
    if (wantsTicks()) armTick();
    else nextTick_ = 0;
}

void FrameClock::fireDisplayLinks()
{
    if (links_.empty()) return;
    const std::string mode = fnd::RunLoop::main().currentMode();
    const double now = fnd::Clock::hostTime();
    auto links = links_;
    for (auto& l : links) l->clockTick(now, mode);
    links_.erase(std::remove_if(links_.begin(), links_.end(), [](const auto& l) { return !l->isValid(); }),
                 links_.end());
}

int FrameClock::addPainter(std::function<void()> painter)
{
    int token = nextPainter_++;
    painters_.emplace_back(token, std::move(painter));
    return token;
}

void FrameClock::removePainter(int token)
{
    painters_.erase(std::remove_if(painters_.begin(), painters_.end(), [&](const auto& p) { return p.first == token; }),
                    painters_.end());
}

void FrameClock::addDisplayLink(const std::shared_ptr<DisplayLink>& link)
{
    if (!link) return;
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
    startTicking();
}

void FrameClock::removeDisplayLink(const DisplayLink* link)
{
    links_.erase(std::remove_if(links_.begin(), links_.end(), [&](const auto& l) { return l.get() == link; }),
                 links_.end());
}

void FrameClock::reset()
{
    if (tick_) tick_->cancel();
    tick_.reset();
    turnPending_ = false;
    ++turnSeq_;
    nextTick_ = 0;
    inFrame_ = false;
    frameOwed_ = false;
    links_.clear();
}

}  // namespace ui
