#pragma once
// One way of finding a server's address, tried by the connection resolver in its chain. A
// worker reports an address or an error through didResolveAddress / didFailWithError; an
// address that needs verification is checked with "/verify" first. A worker owns its
// resolver until it is cancelled, and is used once.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVProgressVeil.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVServerVerification.h"

#include <memory>
#include <mutex>

class OVConnectionResolver;

class OVConnectionResolverWorker : public fnd::Object {
public:
    explicit OVConnectionResolverWorker(std::shared_ptr<OVConnectionResolver> resolver, bool forceVerification = false);
    ~OVConnectionResolverWorker() override;
    const char* className() const override { return "OVConnectionResolverWorker"; }

    // The resolver's record.
    const std::shared_ptr<OVConnectionConfiguration>& connection() const { return connection_; }
    std::shared_ptr<OVConnectionResolver> resolver() const;
    bool forceVerification() const { return forceVerification_; }
    // Verify even when no request asks for it, or some request asks for it.
    bool needsVerification() const;

    // Starts the work (main thread). The base does nothing.
    virtual void resolve();
    // Whether this worker may run at all; may block (the resolver asks off the main thread).
    virtual bool isAllowed();
    // False when isAllowed() answers at once without blocking: the resolver then asks it on the main
    // loop's next turn instead of sending the question to a background thread and back. A worker that
    // overrides isAllowed() with something that may wait keeps this true.
    virtual bool allowanceMayBlock() const { return true; }
    // Stops the work and any verification, and lets go of the resolver.
    virtual void cancel();
    virtual std::shared_ptr<OVProgressVeil> createVeil();
    // The worker's veil, made by createVeil() on first use. The resolver owns it.
    std::shared_ptr<OVProgressVeil> getVeil();
    bool cancelled() const;

    // How every worker reports, on the main thread.
    void didResolveAddress(const std::shared_ptr<OVServerAddress>& address, bool verified);
    void didFailWithError(const fnd::ErrorPtr& error);

    const std::shared_ptr<OVServerVerification>& verification() const { return verification_; }

protected:
    // The veil while the resolver keeps it; null otherwise.
    std::shared_ptr<OVProgressVeil> currentVeil() const { return veil_.lock(); }
    // Starts a verification of the addresses for the record's connection id and sizes the veil
    // by its time-out.
    std::shared_ptr<OVServerVerification> startVerification(const OVServerVerification::Addresses& addresses,
                                                             OVServerVerification::Succeeded onSucceeded,
                                                             OVServerVerification::Failed onFailed);

    std::shared_ptr<OVConnectionConfiguration> connection_;
    bool forceVerification_ = false;
    std::shared_ptr<OVServerVerification> verification_;

private:
    mutable std::mutex cancelMutex_;
    bool cancelled_ = false;
    std::shared_ptr<OVConnectionResolver> resolver_;  // guarded by cancelMutex_
    std::weak_ptr<OVProgressVeil> veil_;
    bool veilMade_ = false;
};
