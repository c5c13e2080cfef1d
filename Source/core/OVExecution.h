#pragma once
// Moving work between threads: blocks on the main thread (during scrolling or only after
// it), after a delay, on the shared background queue, or once the application is back in
// the foreground.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fnd {
class OperationQueue;
struct Notification;
}

using OVBlock = std::function<void()>;
// Tokens are never 0; 0 stands for "no token".
using OVToken = int64_t;

// Same as the next with tracking YES and waiting NO.
void ovPerformBlockOnMainThread(OVBlock block);
// Runs the block on the main thread in the default run-loop mode, and in the tracking
// mode too when duringTracking is set. With wait, the caller blocks until it has run (on
// the main thread it runs at once); without, it runs on a later turn, never inline.
void ovPerformBlockOnMainThread(OVBlock block, bool duringTracking, bool waitUntilDone);

// Runs the block at once on the main thread; from another thread hands it over without waiting (the caller
// may hold a lock the main thread needs), to run in the common run-loop modes.
void ovRunOnMainThread(OVBlock block);

// The work of an observation (a key-value change, a shared-data or facade report), which its
// sender promises on the main thread: run at once there. A report from another thread is the
// sender's fault: it is logged ("<what> off the main thread; handled on the main thread", `what`
// telling what came: "Sync pane: a change of the item's settings arrived") and the work is handed
// over as ovRunOnMainThread does, never run on the foreign thread.
void ovRunObservationOnMainThread(const std::string& what, OVBlock work);

// A notification block that calls the method on the object, while it lives, on the main thread.
template <class T>
std::function<void(const fnd::Notification&)> ovOnMainThread(const std::weak_ptr<T>& weak, void (T::*method)())
{
    return [weak, method](const fnd::Notification&) {
        ovRunOnMainThread([weak, method] {
            if (auto self = weak.lock()) (self.get()->*method)();
        });
    };
}

// Schedules on the main thread after the delay (default mode, plus tracking when asked).
// Called elsewhere, it first moves to the main thread, so the delay counts from there.
void ovPerformBlockAfterDelay(OVBlock block, float delay);
void ovPerformBlockAfterDelay(OVBlock block, float delay, bool duringTracking);

// Runs the block on the shared background queue (4 at a time, priority 0.3); the queue's
// reference to the block is dropped on the main thread afterwards.
void ovPerformBlockInBackground(OVBlock block);
std::shared_ptr<fnd::OperationQueue> ovSharedBackgroundQueue();

// In the foreground: runs the block now and returns 0. In the background: keeps it under a
// new token until the next will-enter-foreground.
OVToken ovPerformWhenAppIsInForeground(OVBlock block);
void ovCancelPerformWhenAppIsInForeground(OVToken token);
void ovDidEnterBackground();
void ovDidEnterForeground();
// Registers the two above for the application's background and foreground notifications.
void ovInstallForegroundDeferral();
// Forgets the deferral state and observers (tests).
void ovResetForegroundDeferralForTesting();
