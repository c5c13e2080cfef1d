/*
 * Runs blocks on the main thread, after a delay, on a shared background queue, or once the
 * application is back in the foreground. Blocks for the main thread go through the main run loop,
 * whose modes decide whether they also run while the user is scrolling. Background work ends with
 * a hop to the main thread that frees the block there. Foreground deferral keeps its blocks in a
 * map by token and depends on ovInstallForegroundDeferral, since blocks run at once until the
 * background notification has been seen.
 */
#include "Source/core/OVExecution.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/core/OVBlockData.h"
#include "Source/core/OVTokenGenerator.h"

#include <map>
#include <mutex>
#include <optional>

namespace {

fnd::Modes modesFor(bool duringTracking)
{
    if (duringTracking) return {fnd::kDefaultRunLoopMode, fnd::kTrackingRunLoopMode};
    // Without the tracking mode the block waits until scrolling ends.
    return {fnd::kDefaultRunLoopMode};
}

void ovDoExecuteBlock(const std::shared_ptr<OVBlockData>& data)
{
    // Main-thread blocks run at the highest priority; on this platform the value is a hint.
    // The block is taken out of its holder and let go of here: the sending thread may hold the
    // holder last, and what the block holds (a cell, a screen) must end on the main thread.
    fnd::setCurrentThreadPriority(1.0);
    auto block = data->block();
    data->setBlock(nullptr);
    if (block) block();
}

}  // namespace

void ovPerformBlockOnMainThread(OVBlock block) { ovPerformBlockOnMainThread(std::move(block), true, false); }

void ovRunOnMainThread(OVBlock block)
{
    if (!block) return;
    // On the main thread the block has finished when this returns; from another thread it is only
    // queued, so callers must not count on either order.
    if (fnd::RunLoop::isMainThread())
        block();
    else
        fnd::RunLoop::main().perform(std::move(block), {fnd::kCommonRunLoopModes});
}

void ovRunObservationOnMainThread(const std::string& what, OVBlock work)
{
    if (!work) return;
    if (fnd::RunLoop::isMainThread()) {
        work();
        return;
    }
    fnd::Console::logf("%s off the main thread; handled on the main thread", what.c_str());
    fnd::RunLoop::main().perform(std::move(work), {fnd::kCommonRunLoopModes});
}

void ovPerformBlockOnMainThread(OVBlock block, bool duringTracking, bool waitUntilDone)
{
    if (!block) return;
    auto data = std::make_shared<OVBlockData>();
    data->setBlock(std::move(block));
    fnd::RunLoop::main().perform([data] { ovDoExecuteBlock(data); }, modesFor(duringTracking), waitUntilDone);
}

void ovPerformBlockAfterDelay(OVBlock block, float delay) { ovPerformBlockAfterDelay(std::move(block), delay, false); }

void ovPerformBlockAfterDelay(OVBlock block, float delay, bool duringTracking)
{
    if (!block) return;
    if (!fnd::RunLoop::isMainThread()) {
        // The delay starts only once this hop reaches the main thread, so a call from another
        // thread waits a little longer in total. The second call finds itself on the main thread
        // and sets the timer.
        ovPerformBlockOnMainThread([block = std::move(block), delay, duringTracking]() mutable {
            ovPerformBlockAfterDelay(std::move(block), delay, duringTracking);
        });
        return;
    }
    auto data = std::make_shared<OVBlockData>();
    data->setBlock(std::move(block));
    fnd::RunLoop::main().performAfter(delay, [data] { ovDoExecuteBlock(data); }, modesFor(duringTracking));
}

std::shared_ptr<fnd::OperationQueue> ovSharedBackgroundQueue()
{
    // A static local is initialised once, even when several threads ask for it first at the same
    // time.
    static std::shared_ptr<fnd::OperationQueue> queue = [] {
        auto q = std::make_shared<fnd::OperationQueue>("OVSharedBackgroundQueue", 4);
        return q;
    }();
    return queue;
}

void ovPerformBlockInBackground(OVBlock block)
{
    if (!block) return;
    // The holder is cleared on the main queue, so that objects only the block held are
    // freed on the main thread.
    auto holder = std::make_shared<std::optional<OVBlock>>(std::move(block));
    auto op = std::make_shared<fnd::BlockOperation>([holder] {
        if (*holder && **holder) (**holder)();
        fnd::RunLoop::main().perform([holder] { holder->reset(); }, {fnd::kCommonRunLoopModes});
    });
    op->setThreadPriority(0.3);
    ovSharedBackgroundQueue()->addOperation(op);
}

// --- foreground deferral: used on the main thread only --------------------------------

namespace {
bool gInBackground = false;
// Absent until a block is first deferred, and again after the blocks have been handed out.
std::optional<std::map<OVToken, OVBlock>> gDeferred;
fnd::NotificationCenter::Token gBackgroundToken = 0;
fnd::NotificationCenter::Token gForegroundToken = 0;
}  // namespace

OVToken ovPerformWhenAppIsInForeground(OVBlock block)
{
    if (!gInBackground) {
        if (block) block();
        // 0 tells the caller that nothing is waiting to be cancelled.
        return 0;
    }
    OVToken token = OVTokenGenerator::nextToken();
    if (!gDeferred) gDeferred.emplace();
    (*gDeferred)[token] = std::move(block);
    return token;
}

void ovCancelPerformWhenAppIsInForeground(OVToken token)
{
    if (token == 0 || !gDeferred) return;
    gDeferred->erase(token);
}

void ovDidEnterBackground() { gInBackground = true; }

void ovDidEnterForeground()
{
    gInBackground = false;
    if (!gDeferred) return;
    // Taken out before any block runs, so a block that defers or cancels does not change the map
    // being walked. The blocks run in the order of their tokens.
    auto blocks = std::move(*gDeferred);
    gDeferred.reset();
    for (auto& [token, block] : blocks)
        if (block) block();
}

void ovInstallForegroundDeferral()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    // A token of 0 means not registered, so calling this again adds no second observer.
    if (gBackgroundToken == 0)
        gBackgroundToken = center.observe(fnd::kApplicationDidEnterBackgroundNotification, nullptr,
                                          [](const fnd::Notification&) { ovDidEnterBackground(); });
    if (gForegroundToken == 0)
        gForegroundToken = center.observe(fnd::kApplicationWillEnterForegroundNotification, nullptr,
                                          [](const fnd::Notification&) { ovDidEnterForeground(); });
}

void ovResetForegroundDeferralForTesting()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    if (gBackgroundToken) center.remove(gBackgroundToken);
    if (gForegroundToken) center.remove(gForegroundToken);
    gBackgroundToken = gForegroundToken = 0;
    gInBackground = false;
    // Blocks still waiting are dropped without being run.
    gDeferred.reset();
}
