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
