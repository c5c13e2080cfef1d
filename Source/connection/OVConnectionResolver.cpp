/*
 * Finds the address of a server by trying a list of workers one after another. Requests for the
 * same record object share one resolver through a registry of weak entries: the first request
 * starts the work and later ones wait for the same result. resolve() runs the front worker, which
 * reports back through workerDidResolveAddress or workerDidFailWithError; a failure removes it and
 * moves on to the next, and an empty list means the whole attempt failed. Success, failure and
 * cancellation all end in cleanup(), after which a new request gets a new resolver.
 */
#include "Source/connection/OVConnectionResolver.h"

#include "Platform/Foundation/Console.h"
#include "Source/connection/OVBonjourResolverWorker.h"
#include "Source/connection/OVCacheResolverWorker.h"
#include "Source/connection/OVConnectionResolverWorker.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVSimpleResolverWorker.h"
#include "Source/connection/OVTrackerResolverWorker.h"
#include "Source/core/OVExecution.h"

#include <algorithm>
#include <mutex>

namespace {

// The live resolvers, not owned: each worker owns its resolver while the resolution runs.
std::mutex gRegistryMutex;
// Callers must hold gRegistryMutex while they use the returned list.
std::vector<std::weak_ptr<OVConnectionResolver>>& registry()
{
    static std::vector<std::weak_ptr<OVConnectionResolver>> resolvers;
    return resolvers;
}

void leaveRegistry(const OVConnectionResolver* resolver)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto& list = registry();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [resolver](const std::weak_ptr<OVConnectionResolver>& entry) {
                                  // lock() may briefly make this the last owner, so a resolver can
                                  // be destroyed while the mutex is held; its destructor must not
                                  // take gRegistryMutex.
                                  auto live = entry.lock();
                                  return !live || live.get() == resolver;
                              }),
               list.end());
}

std::string displayNameOf(const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    return connection ? connection->displayName().value_or("(null)") : "(null)";
}

}  // namespace

OVConnectionResolver::OVConnectionResolver(std::shared_ptr<OVConnectionConfiguration> connection)
    : connection_(std::move(connection))
{
}

// The registry forgets a freed resolver by itself (its entry expires).
OVConnectionResolver::~OVConnectionResolver() { releaseVeil(currentVeil_, nullptr); }

std::shared_ptr<OVConnectionResolverHandle> OVConnectionResolver::resolveConnection(
    const std::shared_ptr<OVConnectionConfiguration>& connection, int64_t flags, ResolvedBlock onResolved,
    ErrorBlock onError, CancelBlock onCancel)
{
    std::shared_ptr<OVConnectionResolver> resolver = resolverWithConnection(connection);
    auto handle = std::make_shared<OVConnectionResolverHandle>(resolver);
    resolver->calls_.push_back(std::make_shared<OVConnectionResolverCall>(handle, flags, std::move(onResolved),
                                                                          std::move(onError), std::move(onCancel)));
    // Matters for a request that joins a running resolution: its flags may bring up a veil the
    // earlier requests did not ask for.
    resolver->updateVeilVisibility();
    // The count is 1 just for the request that opens the resolution; starting again for a joining
    // one would run the front worker twice.
    if (resolver->calls_.size() == 1) resolver->startResolving();
    return handle;
}

std::shared_ptr<OVConnectionResolver> OVConnectionResolver::resolverWithConnection(
    const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    // Lookup and insertion share one lock, so two requests for one record cannot each create a
    // resolver.
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto& list = registry();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::weak_ptr<OVConnectionResolver>& entry) { return entry.expired(); }),
               list.end());
    for (const auto& entry : list) {
        auto live = entry.lock();
        // Compares record objects, not connection ids: two objects with the same id are resolved
        // separately.
        if (live && live->connection_ == connection) return live;
    }
    auto resolver = std::make_shared<OVConnectionResolver>(connection);
    list.push_back(resolver);
    return resolver;
}

size_t OVConnectionResolver::liveResolverCount()
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return std::count_if(registry().begin(), registry().end(),
                         [](const std::weak_ptr<OVConnectionResolver>& entry) { return !entry.expired(); });
}

void OVConnectionResolver::startResolving()
{
    // cleanup() empties the worker list but leaves workersBuilt_ set, so a resolver builds its
    // workers once and serves one resolution.
    if (!workersBuilt_) initWorkers();
    resolve();
}

void OVConnectionResolver::initWorkers()
{
    workersBuilt_ = true;
    workers_.clear();
    auto self = std::static_pointer_cast<OVConnectionResolver>(shared_from_this());
    // Without a record the worker list stays empty, and resolve() goes straight to its failure
    // branch.
    if (!connection_) return;
    if (connection_->customAddress()) {
        // A typed address is the only way to a manual record.
        auto simple = std::make_shared<OVSimpleResolverWorker>(self);
        workers_ = {simple};
        primaryWorker_ = simple;
    } else if (connection_->bonjourStatus() == 1) {
        // Seen on the local network: DNS-SD is the road that should work.
        auto bonjour = std::make_shared<OVBonjourResolverWorker>(self, false, OVBonjourResolverWorker::kLocalTimeout);
        // Order is the order of attempts: the cached address first, then DNS-SD, then the tracker.
        // The primary worker is not the first one tried but the one whose error counts most in
        // workerDidFailWithError.
        workers_ = {std::make_shared<OVCacheResolverWorker>(self), bonjour,
                    std::make_shared<OVTrackerResolverWorker>(self)};
        primaryWorker_ = bonjour;
    } else {
        // Not seen here: the tracker first; a DNS-SD answer is trusted only once verified.
        auto tracker = std::make_shared<OVTrackerResolverWorker>(self);
        workers_ = {std::make_shared<OVCacheResolverWorker>(self), tracker,
                    std::make_shared<OVBonjourResolverWorker>(self, true, OVBonjourResolverWorker::kRemoteTimeout)};
        primaryWorker_ = tracker;
    }
}

void OVConnectionResolver::resolve()
{
    auto self = std::static_pointer_cast<OVConnectionResolver>(shared_from_this());
    if (workers_.empty()) {
        // No worker reached the server, so the old address is dropped and not offered as the last
        // known one.
        if (connection_) connection_->setCachedAddress(nullptr);
        // cleanup() clears both calls_ and lastError_, so they are copied first. The error blocks
        // run after it, when this resolver has left the registry; a block that asks again for the
        // same record gets a fresh resolver.
        std::vector<std::shared_ptr<OVConnectionResolverCall>> calls = calls_;
        fnd::ErrorPtr error = lastError_;
        cleanup();
        for (const auto& call : calls) call->errorBlock()(error);
        return;
    }

    std::shared_ptr<OVConnectionResolverWorker> worker = workers_.front();
    currentWorker_ = worker;
    // The previous veil stays until the next worker has been let run, so the overlay does
    // not flicker between workers.
    std::shared_ptr<OVProgressVeil> previousVeil = currentVeil_;
    currentVeil_ = worker->getVeil();
    if (currentVeil_) {
        // The resolver owns the veil and the veil owns this action, so a strong pointer here would
        // keep both alive in a circle.
        std::weak_ptr<OVConnectionResolver> weakSelf = self;
        currentVeil_->setCancel([weakSelf] {
            if (auto resolver = weakSelf.lock()) resolver->cancel();
        });
    }
    updateVeilVisibility();

    auto decided = [self, worker, previousVeil](bool allowed) {
        // A cancel or cleanup while the permission was being asked changes currentWorker_, and the
        // answer is then ignored. The previous veil is still released below.
        if (self->currentWorker_ == worker) {
            if (allowed) {
                worker->resolve();
            } else {
                // A worker that is not allowed is skipped without recording an error, so the final
                // reason comes from workers that really ran.
                self->removeWorker(worker);
                self->resolve();
            }
        }
        // Reads currentVeil_ only now, since worker->resolve() may already have finished or moved
        // on. If both workers use the same veil object it is kept.
        releaseVeil(previousVeil, self->currentVeil_);
    };
    // Either way the worker starts on a later turn of the main loop, never inside this call.
    if (!worker->allowanceMayBlock()) {
        // Asked at once: a trip to a background thread and back would cost more than every
        // other step of a call to a typed address.
        ovPerformBlockOnMainThread([worker, decided] { decided(worker->isAllowed()); });
        return;
    }
    ovPerformBlockInBackground([worker, decided] {
        const bool allowed = worker->isAllowed();
        // The answer returns to the main thread before decided() runs, because the worker list and
        // currentWorker_ are changed without a lock.
        ovPerformBlockOnMainThread([decided, allowed] { decided(allowed); });
    });
}

void OVConnectionResolver::workerDidResolveAddress(const std::shared_ptr<OVConnectionResolverWorker>& worker,
                                                   const std::shared_ptr<OVServerAddress>& address, bool verified)
{
    // Holds the resolver for the whole method: cleanup() lets go of the workers, and they may be
    // its last owners.
    auto self = shared_from_this();
    // After cleanup() currentWorker_ is null, so a report that comes late from a finished
    // resolution also stops here and cannot answer the calls twice.
    if (worker != currentWorker_) {
        fnd::Console::logf(
            "Resolver %p (%s) received didResolveAddress from inactive worker %s; This should never happen",
            static_cast<void*>(this), displayNameOf(connection_).c_str(), worker ? worker->className() : "(null)");
        return;
    }
    if (!verified && requiresVerification())
        fnd::Console::log("Address is not verified even though resolver requested verification!");
    // The record remembers the address; OVConnectionManager::addConnection compares it with a
    // typed address to find a known certificate.
    if (connection_) connection_->setCachedAddress(address);
    std::vector<std::shared_ptr<OVConnectionResolverCall>> calls = calls_;
    cleanup();
    for (const auto& call : calls) call->resolvedBlock()(address, verified);
}

void OVConnectionResolver::workerDidFailWithError(const std::shared_ptr<OVConnectionResolverWorker>& worker,
                                                  const fnd::ErrorPtr& error)
{
    auto self = shared_from_this();
    if (worker != currentWorker_) {
        fnd::Console::logf(
            "Resolver %p (%s) received didFailWithError (%s) from inactive worker %s; This should never happen.",
            static_cast<void*>(this), displayNameOf(connection_).c_str(),
            error ? error->localizedDescription().c_str() : "(null)", worker ? worker->className() : "(null)");
        return;
    }
    // The primary worker's reason counts most; a later one replaces it only when at least as
    // serious (a higher or equal code).
    if (lastError_ && worker != primaryWorker_) {
        // With a primary error of code 5 recorded, a later 3 is dropped, while a later 5 or 7
        // takes its place.
        if (error && error->code >= lastError_->code) lastError_ = error;
    } else if (error) {
        // Reached for the first error of all, or for the primary worker: a cache error of code 9
        // followed by a primary error of code 2 leaves 2.
        lastError_ = error;
    }
    removeWorker(worker);
    // No remote id: no other worker can do better, the record itself is incomplete.
    if (error && error->code == kOVErrorRemoteIdMissing) workers_.clear();
    // Goes on to the next worker, or reports lastError_ to the waiting calls if none is left.
    resolve();
}

void OVConnectionResolver::cancelResolveForHandle(const std::shared_ptr<OVConnectionResolverHandle>& handle)
{
    auto self = shared_from_this();
    auto found = std::find_if(calls_.begin(), calls_.end(),
                              [&handle](const std::shared_ptr<OVConnectionResolverCall>& call) {
                                  return call->handle() == handle;
                              });
    if (found == calls_.end()) return;
    std::shared_ptr<OVConnectionResolverCall> call = *found;
    // Erased before its block runs, so cancelling the same handle again from inside the block
    // finds nothing and returns.
    calls_.erase(found);
    // false means that just this caller withdrew; cancel() passes true when the whole resolution
    // ends.
    call->cancelBlock()(false);
    // The withdrawn call may have been the only one that wanted the veil.
    updateVeilVisibility();
    // With no one waiting the worker is stopped too. calls_ is empty by then, so no cancel block
    // runs a second time.
    if (calls_.empty()) cancel();
}

void OVConnectionResolver::cancel()
{
    auto self = shared_from_this();
    std::vector<std::shared_ptr<OVConnectionResolverCall>> calls = calls_;
    std::shared_ptr<OVConnectionResolverWorker> worker = currentWorker_;
    // Emptied before the blocks run on the copy, so a block that cancels its own handle is not
    // called again.
    calls_.clear();
    for (const auto& call : calls) call->cancelBlock()(true);
    // Must come before cleanup(), and uses the local copy because a block above may already have
    // changed currentWorker_.
    if (worker) worker->cancel();
    cleanup();
}

void OVConnectionResolver::cleanup()
{
    auto self = shared_from_this();
    std::vector<std::shared_ptr<OVConnectionResolverWorker>> workers;
    // Workers hold the resolver strongly, and taking them out of workers_ breaks that circle. The
    // local list is destroyed before self, so the resolver outlives them until this method is
    // done.
    workers.swap(workers_);
    currentWorker_.reset();
    primaryWorker_.reset();
    std::shared_ptr<OVProgressVeil> veil = std::move(currentVeil_);
    // Cleared before the veil is hidden, so code that runs during hiding finds no current veil.
    currentVeil_.reset();
    releaseVeil(veil, nullptr);
    lastError_.reset();
    calls_.clear();
    // From here on resolverWithConnection no longer finds this resolver, even if someone still
    // holds it.
    leaveRegistry(this);
}

bool OVConnectionResolver::hasFlag(int64_t flag) const
{
    // One waiting call with the flag is enough, so the veil stays up until the last call that
    // wants it has gone.
    return std::any_of(calls_.begin(), calls_.end(), [flag](const std::shared_ptr<OVConnectionResolverCall>& call) {
        return (call->flags() & flag) != 0;
    });
}

void OVConnectionResolver::updateVeilVisibility()
{
    // Before the first worker is chosen, or when a worker has no veil, there is nothing to show;
    // resolve() calls this again once it has set the new veil.
    if (!currentVeil_) return;
    const bool wanted = hasFlag(kOVConnectionResolverFlagShowVeil);
    if (wanted && !currentVeil_->visible())
        currentVeil_->show();
    else if (!wanted && currentVeil_->visible())
        currentVeil_->hide();
}

void OVConnectionResolver::removeWorker(const std::shared_ptr<OVConnectionResolverWorker>& worker)
{
    workers_.erase(std::remove(workers_.begin(), workers_.end(), worker), workers_.end());
}

void OVConnectionResolver::releaseVeil(const std::shared_ptr<OVProgressVeil>& veil,
                                       const std::shared_ptr<OVProgressVeil>& keep)
{
    // Its cancel action may be running right now (the user tapped it): it stays, and holds
    // the resolver only weakly.
    if (!veil || veil == keep) return;
    if (veil->visible()) veil->hide();
}
