/*
 * Answers at once with the address the connection record remembers, marked unverified, or fails
 * with a null error when it has none.
 */
#include "Source/connection/OVCacheResolverWorker.h"

void OVCacheResolverWorker::resolve()
{
    std::shared_ptr<OVServerAddress> cached = connection_ ? connection_->cachedAddress() : nullptr;
    if (!cached) {
        didFailWithError(nullptr);
        return;
    }
    didResolveAddress(cached, false);
}

std::shared_ptr<OVProgressVeil> OVCacheResolverWorker::createVeil()
{
    auto veil = OVProgressVeil::make();
    veil->setLabel("Verifying Connection");
    return veil;
}
