#pragma once
// Observing a key of any object with a block, ended by a token.

#include "Source/core/OVExecution.h"
#include "Source/core/OVObserverTrampoline.h"

OVToken ovAddObserverForKeyPath(const std::shared_ptr<fnd::Object>& object, const std::string& keyPath,
                                OVObservationBlock block);
OVToken ovAddObserverForKeyPath(const std::shared_ptr<fnd::Object>& object, const std::string& keyPath,
                                std::shared_ptr<fnd::OperationQueue> queue, OVObservationBlock block);
// 0 does nothing; an unknown token is logged and ignored.
void ovRemoveObserverWithToken(const std::shared_ptr<fnd::Object>& object, OVToken token);
void ovRemoveAllObservers(const std::shared_ptr<fnd::Object>& object);

// Observes a key of the object for the target: each report calls `changed` on the main thread (a
// report from another thread is handed over there, logged as `what`) while the target lives.
template <class Target>
OVToken ovObserveOnMainThread(const std::shared_ptr<fnd::Object>& object, const std::string& keyPath,
                              std::weak_ptr<Target> target, void (Target::*changed)(), std::string what)
{
    return ovAddObserverForKeyPath(object, keyPath, [target, changed, what](fnd::Object*, const fnd::Change&) {
        ovRunObservationOnMainThread(what, [target, changed] {
            if (auto self = target.lock()) ((*self).*changed)();
        });
    });
}
