#pragma once
// Takes the typed host and port of a manual record. The address is never checked with
// "/verify": a manual record's generated connection id can never match the server's own id,
// so the certificate pin of the first TLS contact is what identifies the server.

#include "Source/connection/OVConnectionResolverWorker.h"

class OVSimpleResolverWorker : public OVConnectionResolverWorker {
public:
    using OVConnectionResolverWorker::OVConnectionResolverWorker;
    const char* className() const override { return "OVSimpleResolverWorker"; }
    bool allowanceMayBlock() const override { return false; }  // always allowed

    void resolve() override;
};
