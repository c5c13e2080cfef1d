#pragma once
// Turns a connection record into a host and port that reach that very server now, by trying a
// chain of workers in turn: the address remembered from the last success, DNS-SD on the local
// network, the tracker service, or the typed address of a manual record. Addresses the client
// cannot trust yet are checked with "/verify" when a request asks for it or the worker insists.
// Requests for the same record share one resolution; each gets a handle to withdraw it.
// Main thread only.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionResolverCall.h"
#include "Source/connection/OVConnectionResolverHandle.h"
#include "Source/connection/OVProgressVeil.h"
#include "Source/connection/OVServerAddress.h"

#include <cstdint>
#include <memory>
#include <vector>

class OVConnectionResolverWorker;

// Resolver flags.
constexpr int64_t kOVConnectionResolverFlagShowVeil = 1;             // show the worker's veil while resolving
constexpr int64_t kOVConnectionResolverFlagRequireVerification = 2;  // the address must be verified

class OVConnectionResolver : public fnd::Object {
public:
    using ResolvedBlock = OVConnectionResolverCall::ResolvedBlock;
    using ErrorBlock = OVConnectionResolverCall::ErrorBlock;
    using CancelBlock = OVConnectionResolverCall::CancelBlock;

    explicit OVConnectionResolver(std::shared_ptr<OVConnectionConfiguration> connection);
    ~OVConnectionResolver() override;
    const char* className() const override { return "OVConnectionResolver"; }

    // Joins the resolution of the record under way, or starts one. Exactly one block of the
    // request is called later, on the main thread: resolved with the address and whether it
    // was verified, error (possibly null when no worker gave a reason), or cancel.
    static std::shared_ptr<OVConnectionResolverHandle> resolveConnection(
        const std::shared_ptr<OVConnectionConfiguration>& connection, int64_t flags, ResolvedBlock onResolved,
        ErrorBlock onError, CancelBlock onCancel);
    // The live resolver of this record object, else a new one.
    static std::shared_ptr<OVConnectionResolver> resolverWithConnection(
        const std::shared_ptr<OVConnectionConfiguration>& connection);
    // Resolvers alive and in the registry (tests).
    static size_t liveResolverCount();

    // Builds the worker chain on first use, then resolve().
    void startResolving();
    void initWorkers();
    // Runs the next worker, or fails every request when none is left.
    void resolve();
    // What workers report (main thread).
    void workerDidResolveAddress(const std::shared_ptr<OVConnectionResolverWorker>& worker,
                                 const std::shared_ptr<OVServerAddress>& address, bool verified);
    void workerDidFailWithError(const std::shared_ptr<OVConnectionResolverWorker>& worker,
                                const fnd::ErrorPtr& error);

    // Withdraws one request (its cancel block gets NO); the last one cancels the resolution.
    void cancelResolveForHandle(const std::shared_ptr<OVConnectionResolverHandle>& handle);
    // Cancels every request (their cancel blocks get YES) and the current worker.
    void cancel();
    // Lets go of workers, veil, error and requests, and leaves the registry.
    void cleanup();

    const std::shared_ptr<OVConnectionConfiguration>& connection() const { return connection_; }
    // Some waiting request has the flag bit.
    bool hasFlag(int64_t flag) const;
    bool requiresVerification() const { return hasFlag(kOVConnectionResolverFlagRequireVerification); }
    // Shows the current veil while some request has flag 1, hides it otherwise.
    void updateVeilVisibility();

    const std::shared_ptr<OVConnectionResolverWorker>& currentWorker() const { return currentWorker_; }
    const std::shared_ptr<OVConnectionResolverWorker>& primaryWorker() const { return primaryWorker_; }
    const std::vector<std::shared_ptr<OVConnectionResolverWorker>>& workers() const { return workers_; }
    const std::shared_ptr<OVProgressVeil>& currentVeil() const { return currentVeil_; }
    const fnd::ErrorPtr& lastError() const { return lastError_; }
    size_t callCount() const { return calls_.size(); }

private:
    void removeWorker(const std::shared_ptr<OVConnectionResolverWorker>& worker);
    static void releaseVeil(const std::shared_ptr<OVProgressVeil>& veil, const std::shared_ptr<OVProgressVeil>& keep);

    std::shared_ptr<OVConnectionConfiguration> connection_;
    std::vector<std::shared_ptr<OVConnectionResolverCall>> calls_;
    std::vector<std::shared_ptr<OVConnectionResolverWorker>> workers_;
    bool workersBuilt_ = false;
    std::shared_ptr<OVConnectionResolverWorker> currentWorker_;
    std::shared_ptr<OVConnectionResolverWorker> primaryWorker_;
    std::shared_ptr<OVProgressVeil> currentVeil_;
    fnd::ErrorPtr lastError_;
};
