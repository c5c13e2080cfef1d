#pragma once
// A one-shot or repeating timer on a run loop, fired by fnd::Clock host time.

#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Foundation/RunLoop.h"

namespace fnd {

class Timer : public detail::TimedSource, public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // First fires `interval` seconds from now on `loop` (the current thread's loop when null).
    // The loop keeps the timer until it is invalidated; a one-shot timer invalidates itself
    // after its block has run. A repeating timer skips fire times missed while its loop was
    // busy; under the manual clock each fire time is reached in turn.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Block block,
                                            const Modes& modes = {kDefaultRunLoopMode}, RunLoop* loop = nullptr);

    // Stops the timer and releases its block. From any thread.
    void invalidate();
    bool isValid() const { return valid_.load(); }
    using detail::TimedSource::fireHostTime;
    void setFireHostTime(double hostTime);
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Runs the block now, as a fire would (a one-shot timer is then invalid).
    void fire();

    Timer(double interval, bool repeats, Block block, Modes modes);

protected:
    bool fireSource() override;
    void discard() override { invalidateOnly(); }
    bool isLive() const override { return valid_.load(); }

private:
    void invalidateOnly();
    bool runBlock();

    double interval_;
    bool repeats_;
    std::mutex mutex_;
    Block block_;
    std::atomic<bool> valid_{true};
};

}  // namespace fnd
