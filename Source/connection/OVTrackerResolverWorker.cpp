/*
 * Resolves a connection through the tracker in two steps: it looks up the server addresses for the
 * remote id, then verifies them, and reports a verified host and port or an error. The steps are
 * chained by callbacks that hold the worker weakly, so a pending answer does not keep it alive.
 * Their handlers check for cancellation before they act. The addresses hash from the lookup is
 * carried along to the verification failure, where it is stored in the connection.
 */
#include "Source/connection/OVTrackerResolverWorker.h"

#include "Platform/Foundation/Console.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVTrackerServiceActivationChecker.h"
#include "Source/core/OVExecution.h"


std::shared_ptr<OVProgressVeil> OVTrackerResolverWorker::createVeil()
{
    auto veil = OVProgressVeil::make();
    veil->setLabel("Resolving Connection");
    veil->setDescription("Connecting to Tracker service\u2026");
    veil->setDuration(kVeilDuration);
    return veil;
}

bool OVTrackerResolverWorker::isAllowed() { return OVTrackerServiceActivationChecker::isAllowed(); }

void OVTrackerResolverWorker::setVeilDescription(const std::string& description)
{
    // Without a veil the text is simply dropped, so the steps can report progress whether or not
    // one is shown.
    if (auto veil = currentVeil()) veil->setDescription(description);
}

void OVTrackerResolverWorker::resolve()
{
    auto self = std::static_pointer_cast<OVTrackerResolverWorker>(shared_from_this());
    fnd::Console::debug("Tracker Worker Resolve");
    setVeilDescription("Accessing Tracker server");
    // A missing connection and a missing id both become the empty string, so the one check below
    // covers both and connection_ can be used unchecked after it.
    const std::string remoteId = connection_ ? connection_->remoteId().value_or("") : "";
    if (remoteId.empty()) {
        didFailWithError(ovErrorWithCode(kOVErrorRemoteIdMissing, kOVMessageRemoteIdMissing));
        return;
    }
    if (cancelled()) return;
    setVeilDescription("Resolving server address");
    // Held in a member, so that the lookup object is not released when resolve returns with the
    // answer still pending.
    lookup_ = std::make_shared<OVTrackerServerAddressResolver>();
    // The answers come on a tracker worker thread: they move to the main thread before
    // anything is touched. A cancelled worker ignores them.
    std::weak_ptr<OVTrackerResolverWorker> weakSelf = self;
    lookup_->resolveServerAddresses(
        connection_->connectionId().value_or(""), remoteId,
        [weakSelf](const std::vector<std::shared_ptr<OVServerAddress>>& addresses, const std::string& addressesHash) {
            // Addresses and hash are captured by value: the references belong to the caller on the
            // worker thread and may be gone when the block runs.
            ovPerformBlockOnMainThread([weakSelf, addresses, addressesHash] {
                if (auto worker = weakSelf.lock()) worker->lookupSucceeded(addresses, addressesHash);
            });
        },
        [weakSelf](int32_t code, const std::string& message) {
            (void)code;  // the resolver reports every lookup failure as one code of its own
            // The weak pointer is locked only inside the block, on the main thread, so a worker
            // released in the meantime drops the answer instead of being revived on the tracker
            // thread.
            ovPerformBlockOnMainThread([weakSelf, message] {
                if (auto worker = weakSelf.lock()) worker->lookupFailed(message);
            });
        });
}

void OVTrackerResolverWorker::lookupFailed(const std::string& message)
{
    if (cancelled()) return;
    didFailWithError(ovErrorWithCode(kOVErrorTrackerResolutionFailed,
                                     ovFormatMessage(kOVMessageTrackerAddressLookupFailedFormat, message)));
}

void OVTrackerResolverWorker::lookupSucceeded(const std::vector<std::shared_ptr<OVServerAddress>>& addresses,
                                              const std::string& addressesHash)
{
    if (cancelled()) return;
    setVeilDescription("Verifying remote server");
    std::weak_ptr<OVTrackerResolverWorker> weakSelf =
        std::static_pointer_cast<OVTrackerResolverWorker>(shared_from_this());
    startVerification(
        addresses,
        [weakSelf](const std::string& hostName, int32_t port) {
            auto worker = weakSelf.lock();
            // Verification may finish after a cancel, so the check is repeated here before a
            // result is reported.
            if (!worker || worker->cancelled()) return;
            worker->didResolveAddress(OVServerAddress::addressWithHostName(hostName, port), true);
        },
        [weakSelf, addressesHash](const fnd::ErrorPtr& error) {
            // The hash is captured because the verification error does not carry it and the
            // failure handler has to store it.
            if (auto worker = weakSelf.lock()) worker->verificationFailed(error, addressesHash);
        });
}

void OVTrackerResolverWorker::verificationFailed(const fnd::ErrorPtr& error, const std::string& addressesHash)
{
    if (cancelled()) return;
    if (connection_) {
        // The connection is updated before the error is reported, so whoever handles the error
        // already finds the cached address gone and the new status and hash in place.
        connection_->setCachedAddress(nullptr);
        connection_->setRemoteStatus(-1);
        connection_->setAddressesHash(addressesHash);
    }
    // Only an unreachable server is reported as offline; any other code, and a null error, becomes
    // the general verification failure.
    if (error && error->code == kOVErrorServerUnreachable)
        didFailWithError(ovErrorWithCode(kOVErrorServerOffline, kOVMessageServerOffline));
    else
        didFailWithError(ovErrorWithCode(kOVErrorServerVerificationFailed, kOVMessageTrackerAddressVerificationFailed));
}

void OVTrackerResolverWorker::cancel()
{
    // The lookup itself runs on to its end; its late answer is ignored.
    OVConnectionResolverWorker::cancel();
}
