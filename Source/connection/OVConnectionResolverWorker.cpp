/*
 * Holds what workers share: the link to the resolver, the cancelled state, the veil and the check
 * of an address. A found address enters through didResolveAddress, which hands it to the resolver
 * at once or first starts a verification, whose outcome goes to the resolver as a verified address
 * or through didFailWithError. cancel() ends that path, since reports test the cancelled state and
 * need the resolver that it releases.
 */
#include "Source/connection/OVConnectionResolverWorker.h"

#include "Source/connection/OVConnectionResolver.h"

// connection_ is declared before resolver_ and so is initialised first, while the argument still
// holds its pointer; with the declarations swapped it would be read after the move.
OVConnectionResolverWorker::OVConnectionResolverWorker(std::shared_ptr<OVConnectionResolver> resolver,
                                                       bool forceVerification)
    : connection_(resolver ? resolver->connection() : nullptr), forceVerification_(forceVerification),
      resolver_(std::move(resolver))
{
}

OVConnectionResolverWorker::~OVConnectionResolverWorker()
{
    if (verification_) verification_->cancel();
}

std::shared_ptr<OVConnectionResolver> OVConnectionResolverWorker::resolver() const
{
    // The copy made under the lock keeps the resolver alive for the caller even if cancel() runs
    // meanwhile.
    std::lock_guard<std::mutex> lock(cancelMutex_);
    return resolver_;
}

bool OVConnectionResolverWorker::needsVerification() const
{
    if (forceVerification_) return true;
    auto owner = resolver();
    return owner && owner->requiresVerification();
}

void OVConnectionResolverWorker::resolve() {}

bool OVConnectionResolverWorker::isAllowed() { return true; }

void OVConnectionResolverWorker::cancel()
{
    // Filled under the lock but destroyed only when the method returns: dropping the last
    // reference inside the block could run the resolver's destructor with cancelMutex_ held.
    std::shared_ptr<OVConnectionResolver> released;
    {
        std::lock_guard<std::mutex> lock(cancelMutex_);
        cancelled_ = true;
        released = std::move(resolver_);
        resolver_.reset();
    }
    if (verification_) {
        verification_->cancel();
        verification_.reset();
    }
}

std::shared_ptr<OVProgressVeil> OVConnectionResolverWorker::createVeil() { return nullptr; }

std::shared_ptr<OVProgressVeil> OVConnectionResolverWorker::getVeil()
{
    // The flag, not the pointer, marks the first use: createVeil() is not asked again after
    // returning null, and a veil its owner has dropped comes back as null instead of being made
    // anew.
    if (!veilMade_) {
        veilMade_ = true;
        std::shared_ptr<OVProgressVeil> veil = createVeil();
        veil_ = veil;
        return veil;
    }
    return veil_.lock();
}

bool OVConnectionResolverWorker::cancelled() const
{
    std::lock_guard<std::mutex> lock(cancelMutex_);
    return cancelled_;
}

std::shared_ptr<OVServerVerification> OVConnectionResolverWorker::startVerification(
    const OVServerVerification::Addresses& addresses, OVServerVerification::Succeeded onSucceeded,
    OVServerVerification::Failed onFailed)
{
    if (verification_) verification_->cancel();
    const std::string requiredId = connection_ ? connection_->connectionId().value_or("") : "";
    verification_ =
        OVServerVerification::verifyServer(addresses, requiredId, std::move(onSucceeded), std::move(onFailed));
    if (auto veil = currentVeil()) veil->setDuration(verification_->timeout());
    return verification_;
}

void OVConnectionResolverWorker::didResolveAddress(const std::shared_ptr<OVServerAddress>& address, bool verified)
{
    auto self = std::static_pointer_cast<OVConnectionResolverWorker>(shared_from_this());
    if (cancelled()) return;
    if (verified || !needsVerification()) {
        if (auto owner = resolver()) owner->workerDidResolveAddress(self, address, verified);
        return;
    }
    // The address has to prove that it serves the record's server before anyone uses it.
    std::weak_ptr<OVConnectionResolverWorker> weakSelf = self;
    // The blocks hold the worker weakly because the worker owns the verification; a strong capture
    // could keep both alive.
    startVerification(
        {address},
        [weakSelf, address](const std::string&, int32_t) {
            auto worker = weakSelf.lock();
            if (!worker || worker->cancelled()) return;
            if (auto owner = worker->resolver()) owner->workerDidResolveAddress(worker, address, true);
        },
        [weakSelf](const fnd::ErrorPtr& error) {
            if (auto worker = weakSelf.lock()) worker->didFailWithError(error);
        });
}

void OVConnectionResolverWorker::didFailWithError(const fnd::ErrorPtr& error)
{
    auto self = std::static_pointer_cast<OVConnectionResolverWorker>(shared_from_this());
    if (cancelled()) return;
    if (auto owner = resolver()) owner->workerDidFailWithError(self, error);
}
