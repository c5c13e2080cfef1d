/*
 * Turns three sources of events into one remote status per saved record: the connections manager
 * adds and removes proxies, DNS-SD changes schedule a delayed evaluation, and the presence checker
 * reports back. A failed check leads to a tracker wait on a background thread, whose callback
 * restarts the checker, so the cycle continues until the record is removed or shows up locally.
 * Blocks that run later hold the observer weakly and look the proxy up again, because the record
 * may have gone by then. Status writes go through the main thread.
 */
#include "Source/connection/OVRemoteServerStateObserver.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/ConsoleTopics.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVTrackerPresenceClient.h"
#include "Source/core/OVBlockObservation.h"
#include "Source/core/OVSharedInstance.h"

#include <algorithm>

namespace {

OVSharedInstance<OVRemoteServerStateObserver> gShared;

// An absent text and an empty one count alike, both for remote ids and for addresses hashes.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

void setRemoteStatusOnMainThread(const std::shared_ptr<OVConnectionConfiguration>& connection, int32_t status)
{
    ovPerformBlockOnMainThread([connection, status] { connection->setRemoteStatus(status); });
}

}  // namespace

// The checker is made along with the proxy but not connected, so the code below can call it
// without a null check.
OVConnectionConfigurationProxy::OVConnectionConfigurationProxy(std::shared_ptr<OVConnectionConfiguration> connection)
    : connection_(std::move(connection)), presenceChecker_(std::make_shared<OVServerPresenceChecker>())
{
}

std::shared_ptr<OVRemoteServerStateObserver> OVRemoteServerStateObserver::instance()
{
    return gShared.getAndSetUp([] { return std::make_shared<OVRemoteServerStateObserver>(); },
                               // The manager answers with the whole list at once.
                               [](const auto& made) { OVConnectionManager::instance()->addDelegate(made); });
}

void OVRemoteServerStateObserver::resetSharedForTesting()
{
    // The local reference keeps the observer alive through the teardown. It leaves the manager
    // first, so no new records arrive while its proxies are being removed.
    const auto observer = gShared.take();
    if (!observer) return;
    OVConnectionManager::instance()->removeDelegate(observer);
    observer->removeAllProxies();
    // Reads the field directly, since going through trackerCancellationQueue() would create a
    // queue just to wait on it.
    if (observer->queue_) observer->queue_->waitUntilAllOperationsAreFinished();
}

void OVRemoteServerStateObserver::startObserving()
{
    // Iterates over a copy, which stays valid if the list changes during the loop. Each call only
    // schedules an evaluation and replaces one already pending.
    const auto proxies = connections_;
    for (const auto& proxy : proxies) connectionBonjourStatusChangedTo(proxy, proxy->connection()->bonjourStatus());
}

std::shared_ptr<fnd::OperationQueue> OVRemoteServerStateObserver::trackerCancellationQueue()
{
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!queue_) queue_ = std::make_shared<fnd::OperationQueue>("OVRemoteServerStateObserver", 1);
    return queue_;
}

void OVRemoteServerStateObserver::stopObserving()
{
    // Fetched before the lock is taken: trackerCancellationQueue() locks the same non-recursive
    // mutex and would deadlock below it.
    auto queue = trackerCancellationQueue();
    // Holding the mutex across the count and the add makes them one step, so two callers cannot
    // both find the queue empty and add two cancellations.
    std::lock_guard<std::mutex> lock(queueMutex_);
    // One cancellation covers every wait there is when it runs.
    if (queue->operationCount() > 0) return;
    auto operation = std::make_shared<fnd::BlockOperation>([] {
        try {
            OVTrackerPresenceClient::cancelAllPresenceClients();
        } catch (const std::exception& e) {
            fnd::Console::logf("Cancelling the tracker presence waits failed: %s", e.what());
        }
    });
    operation->setThreadPriority(0.3);
    queue->addOperation(operation);
}

std::shared_ptr<OVConnectionConfigurationProxy> OVRemoteServerStateObserver::proxyForConnection(
    const std::shared_ptr<OVConnectionConfiguration>& connection) const
{
    for (const auto& proxy : connections_)
        if (proxy->connection() == connection) return proxy;
    return nullptr;
}

void OVRemoteServerStateObserver::ovConnectionManagerHaveConnections(OVConnectionManager&,
                                                                     const OVConnectionConfigurations& connections)
{
    // The list replaces what was there. Without this, a record delivered a second time would have
    // two proxies, two status observers and two checkers.
    removeAllProxies();
    for (const auto& connection : connections) connectionAdded(connection);
}

void OVRemoteServerStateObserver::ovConnectionManagerAddedConnections(OVConnectionManager&,
                                                                      const OVConnectionConfigurations& connections)
{
    for (const auto& connection : connections) connectionAdded(connection);
}

void OVRemoteServerStateObserver::ovConnectionManagerRemovedConnections(OVConnectionManager&,
                                                                        const OVConnectionConfigurations& connections)
{
    for (const auto& connection : connections) {
        auto proxy = proxyForConnection(connection);
        if (!proxy) continue;
        // Torn down before it leaves the list; the local pointer keeps the proxy alive through
        // both steps. Records without a proxy are skipped.
        connectionRemoved(proxy);
        std::erase(connections_, proxy);
    }
}

void OVRemoteServerStateObserver::removeAllProxies()
{
    // The list is emptied before the teardown, so a checker report arriving meanwhile finds no
    // proxy and is dropped by connectionFailed.
    const auto proxies = std::move(connections_);
    connections_.clear();
    for (const auto& proxy : proxies) connectionRemoved(proxy);
}

void OVRemoteServerStateObserver::connectionAdded(const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    if (!connection) return;
    auto proxy = std::make_shared<OVConnectionConfigurationProxy>(connection);
    connections_.push_back(proxy);
    // The status at the time of adding counts as a first change, so a new record is evaluated
    // after the delay even if its status never changes.
    connectionBonjourStatusChangedTo(proxy, connection->bonjourStatus());
    // Weak references keep the registered block from holding the observer or the proxy alive; once
    // either is gone, a late change does nothing.
    std::weak_ptr<OVRemoteServerStateObserver> weakSelf = sharedAs<OVRemoteServerStateObserver>();
    std::weak_ptr<OVConnectionConfigurationProxy> weakProxy = proxy;
    proxy->setBonjourStateObserverToken(
        ovAddObserverForKeyPath(connection, "bonjourStatus", [weakSelf, weakProxy](fnd::Object*, const fnd::Change&) {
            auto changed = [weakSelf, weakProxy] {
                auto self = weakSelf.lock();
                auto proxy = weakProxy.lock();
                if (self && proxy) self->connectionBonjourStatusChangedTo(proxy, proxy->connection()->bonjourStatus());
            };
            // The observer's state lives on the main thread, whichever thread changed the status.
            if (fnd::RunLoop::isMainThread())
                changed();
            else
                ovPerformBlockOnMainThread(changed);
        }));
}

// Undoes connectionAdded and stops the checker. The caller takes the proxy out of the list.
void OVRemoteServerStateObserver::connectionRemoved(const std::shared_ptr<OVConnectionConfigurationProxy>& proxy)
{
    if (proxy->scheduledEvaluation) {
        proxy->scheduledEvaluation->cancel();
        proxy->scheduledEvaluation = nullptr;
    }
    ovRemoveObserverWithToken(proxy->connection(), proxy->bonjourStateObserverToken());
    proxy->presenceChecker()->disconnect();
    proxy->presenceChecker()->setDelegate(nullptr);
    proxy->setBonjourStateObserverToken(0);
}

// Restarts the delay on each call: changes at 0 s and 2 s give a single evaluation at 5 s. The
// status argument is ignored, because the evaluation reads the current value when it runs.
void OVRemoteServerStateObserver::connectionBonjourStatusChangedTo(
    const std::shared_ptr<OVConnectionConfigurationProxy>& proxy, int32_t)
{
    if (proxy->scheduledEvaluation) proxy->scheduledEvaluation->cancel();
    std::weak_ptr<OVRemoteServerStateObserver> weakSelf = sharedAs<OVRemoteServerStateObserver>();
    std::weak_ptr<OVConnectionConfigurationProxy> weakProxy = proxy;
    proxy->scheduledEvaluation =
        fnd::RunLoop::main().performAfter(kOVBonjourStateEvaluationDelay, [weakSelf, weakProxy] {
            auto self = weakSelf.lock();
            auto proxy = weakProxy.lock();
            if (!self || !proxy) return;
            // Cleared before evaluating, so a non-null handle means an evaluation is still
            // pending.
            proxy->scheduledEvaluation = nullptr;
            self->evaluateBonjourState(proxy);
        });
}

void OVRemoteServerStateObserver::startChecker(const std::shared_ptr<OVConnectionConfigurationProxy>& proxy)
{
    auto self = sharedAs<OVRemoteServerStateObserver>();
    // Set before connecting, so that whatever the attempt reports has a receiver.
    proxy->presenceChecker()->setDelegate(std::static_pointer_cast<OVServerPresenceDelegate>(self));
    proxy->presenceChecker()->connect(proxy->connection());
}

void OVRemoteServerStateObserver::evaluateBonjourState(const std::shared_ptr<OVConnectionConfigurationProxy>& proxy)
{
    const auto& connection = proxy->connection();
    // Only a server with a remote id can be reached from outside.
    if (!hasText(connection->remoteId())) return;
    // A server seen locally needs no remote check. The checker stops, but the remote status keeps
    // its last value.
    if (connection->bonjourStatus() == 1) {
        proxy->presenceChecker()->disconnect();
        return;
    }
    // Leaves a running checker alone, so repeated evaluations do not interrupt it.
    if (!proxy->presenceChecker()->isConnected()) startChecker(proxy);
}

// A connection alone does not prove presence; the status waits for
// connectionChangedRemotePresenceTo.
void OVRemoteServerStateObserver::connectionSucceeded(const std::shared_ptr<OVConnectionConfiguration>&) {}

void OVRemoteServerStateObserver::connectionFailed(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                                   const fnd::ErrorPtr& error)
{
    // A report for a record that has been removed must neither change its status nor start a
    // tracker wait.
    if (!proxyForConnection(connection)) return;
    // Only "server offline" is known to mean offline; anything else leaves the status open.
    setRemoteStatusOnMainThread(connection, error && error->code == kOVErrorServerOffline ? -1 : 0);
    std::weak_ptr<OVRemoteServerStateObserver> weakSelf = sharedAs<OVRemoteServerStateObserver>();
    // Follows any failure, not just "server offline". With another error the status first becomes
    // 0, then -1 once a wait has started; without an addresses hash it stays 0.
    ovPerformBlockInBackground([weakSelf, connection] {
        auto self = weakSelf.lock();
        if (!self || !hasText(connection->addressesHash())) return;
        try {
            self->evaluatePresenceOverTrackerService(connection);
        } catch (const std::exception& e) {
            fnd::Console::logOnChange("Tracker", std::string("Waiting for the server through the tracker failed: ") + e.what());
        }
    });
}

void OVRemoteServerStateObserver::connectionChangedRemotePresenceTo(
    const std::shared_ptr<OVConnectionConfiguration>& connection, bool present)
{
    if (present) {
        setRemoteStatusOnMainThread(connection, 1);
        return;
    }
    // Past the checker's own retries: start it again at once; the status stays as it was.
    std::weak_ptr<OVRemoteServerStateObserver> weakSelf = sharedAs<OVRemoteServerStateObserver>();
    // The proxy is looked up when the block runs, as the record may be removed before then. The
    // isConnected() test avoids a second start if something else has already restarted the
    // checker.
    ovPerformBlockOnMainThread([weakSelf, connection] {
        auto self = weakSelf.lock();
        auto proxy = self ? self->proxyForConnection(connection) : nullptr;
        if (proxy && !proxy->presenceChecker()->isConnected()) self->startChecker(proxy);
    });
}

bool OVRemoteServerStateObserver::evaluatePresenceOverTrackerService(
    const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    // One copy serves both the test and the call, so a change of the record in between cannot slip
    // an empty hash through.
    const std::optional<std::string> addressesHash = connection->addressesHash();
    if (!hasText(addressesHash)) return false;
    auto client =
        OVTrackerPresenceClient::presenceClientForServer(connection->connectionId().value_or(""), *addressesHash);
    std::weak_ptr<OVRemoteServerStateObserver> weakSelf = sharedAs<OVRemoteServerStateObserver>();
    client->startWaitingForServer(
        [weakSelf, connection] {
            ovPerformBlockOnMainThread([weakSelf, connection] {
                auto self = weakSelf.lock();
                auto proxy = self ? self->proxyForConnection(connection) : nullptr;
                if (!proxy) return;
                // Ends whatever attempt is under way, so the checker connects afresh now that the
                // tracker has seen the server.
                proxy->presenceChecker()->disconnect();
                self->startChecker(proxy);
            });
        },
        {});
    // Comes after the wait is set up: if that throws, the status keeps the value connectionFailed
    // gave it, and the caller logs the error.
    setRemoteStatusOnMainThread(connection, -1);
    return true;
}
