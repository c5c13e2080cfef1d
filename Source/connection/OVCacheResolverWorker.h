#pragma once
// Offers the address the record last resolved to. Verified with "/verify" only when a request
// requires it; without a remembered address it steps aside without an error.

#include "Source/connection/OVConnectionResolverWorker.h"

class OVCacheResolverWorker : public OVConnectionResolverWorker {
public:
    using OVConnectionResolverWorker::OVConnectionResolverWorker;
    const char* className() const override { return "OVCacheResolverWorker"; }
    bool allowanceMayBlock() const override { return false; }  // always allowed

    void resolve() override;
    std::shared_ptr<OVProgressVeil> createVeil() override;
};
