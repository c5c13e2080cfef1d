#include "Source/connection/OVRunTrackerOperation.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/ConsoleTopics.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVTrackerConfigurationCache.h"

namespace {
constexpr int kTrackerQueueWidth = 64;
constexpr double kTrackerThreadPriority = 0.3;
} // namespace

std::shared_ptr<fnd::OperationQueue> OVTrackerOperationQueue()
{
    static const std::shared_ptr<fnd::OperationQueue> queue =
        std::make_shared<fnd::OperationQueue>("tracker", kTrackerQueueWidth);
    return queue;
}

void OVRunTrackerOperation(std::function<void()> block)
{
    // The tracker operations read their configuration through the cache.
    Orvane::Brevant::Networking::TrackerService::OVTrackerConfigurationCache::instance();
    auto shared = std::make_shared<std::function<void()>>(std::move(block));
    auto operation = fnd::BlockOperation::make([shared]() mutable {
        // What a block throws must not leave the worker's thread (that would end the program).
        try {
            if (*shared)
                (*shared)();
        } catch (const std::exception& e) {
            fnd::Console::logOnChange("Tracker", std::string("Tracker operation failed: ") + e.what());
        } catch (...) {
            fnd::Console::log("Tracker operation failed");
        }
        // The last reference goes to the main thread, so the block's captures die there.
        fnd::RunLoop::main().perform([last = std::move(shared)]() mutable { last.reset(); },
                                     {fnd::kCommonRunLoopModes});
    });
    operation->setThreadPriority(kTrackerThreadPriority);
    OVTrackerOperationQueue()->addOperation(operation);
}
