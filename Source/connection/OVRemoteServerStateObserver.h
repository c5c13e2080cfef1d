#pragma once
// Keeps the remote status of every saved server that can be reached from outside (one with a
// remote id) up to date while the application is active. A server that DNS-SD does not see on
// the local network gets a presence checker; when that fails, the tracker service is asked to
// wait until the server comes online, and the checker then tries again. A server that shows up
// on the local network stops its checker. DNS-SD changes are acted on 3 s after the last one,
// so that the brief "not seen" of every DNS-SD refresh starts nothing.
//
// State lives on the main thread; the tracker waits are set up on the shared background queue
// and cancelled on the observer's own serial queue.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServerPresenceChecker.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVLaunchServices.h"

#include <memory>
#include <mutex>
#include <vector>

// Seconds between a DNS-SD status change and acting on it.
constexpr double kOVBonjourStateEvaluationDelay = 3.0;

// One saved record as the observer follows it.
class OVConnectionConfigurationProxy : public fnd::Object {
public:
    explicit OVConnectionConfigurationProxy(std::shared_ptr<OVConnectionConfiguration> connection);
    const char* className() const override { return "OVConnectionConfigurationProxy"; }

    const std::shared_ptr<OVConnectionConfiguration>& connection() const { return connection_; }
    OVToken bonjourStateObserverToken() const { return bonjourStateObserverToken_; }
    void setBonjourStateObserverToken(OVToken token) { bonjourStateObserverToken_ = token; }
    const std::shared_ptr<OVServerPresenceChecker>& presenceChecker() const { return presenceChecker_; }

    // The evaluation scheduled for this record, if any.
    std::shared_ptr<fnd::PerformHandle> scheduledEvaluation;

private:
    std::shared_ptr<OVConnectionConfiguration> connection_;
    OVToken bonjourStateObserverToken_ = 0;
    std::shared_ptr<OVServerPresenceChecker> presenceChecker_;
};

class OVRemoteServerStateObserver : public fnd::Object,
                                    public OVConnectionManagerDelegate,
                                    public OVServerPresenceDelegate,
                                    public OVRemoteServerStateObserving {
public:
    // The shared observer, made on first use; it joins the saved connections manager, which
    // hands it the whole list at once.
    static std::shared_ptr<OVRemoteServerStateObserver> instance();
    // Leaves the manager and drops every proxy and the shared observer (tests).
    static void resetSharedForTesting();

    OVRemoteServerStateObserver() = default;
    const char* className() const override { return "OVRemoteServerStateObserver"; }

    // Treats every record's current DNS-SD status as a change.
    void startObserving() override;
    // Cancels every tracker presence wait on the private queue (one cancellation at a time:
    // nothing is added while one is waiting or running). Checkers and scheduled evaluations
    // stay.
    void stopObserving() override;

    const std::vector<std::shared_ptr<OVConnectionConfigurationProxy>>& connections() const { return connections_; }
    // The proxy whose record is that very object.
    std::shared_ptr<OVConnectionConfigurationProxy> proxyForConnection(
        const std::shared_ptr<OVConnectionConfiguration>& connection) const;
    // The queue that cancels the tracker waits, made on first use.
    std::shared_ptr<fnd::OperationQueue> trackerCancellationQueue();

    // Saved connections manager.
    void ovConnectionManagerHaveConnections(OVConnectionManager& manager,
                                            const OVConnectionConfigurations& connections) override;
    void ovConnectionManagerAddedConnections(OVConnectionManager& manager,
                                             const OVConnectionConfigurations& connections) override;
    void ovConnectionManagerRemovedConnections(OVConnectionManager& manager,
                                               const OVConnectionConfigurations& connections) override;

    // Presence checkers.
    void connectionSucceeded(const std::shared_ptr<OVConnectionConfiguration>& connection) override;
    void connectionFailed(const std::shared_ptr<OVConnectionConfiguration>& connection,
                          const fnd::ErrorPtr& error) override;
    void connectionChangedRemotePresenceTo(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                           bool present) override;

    void connectionAdded(const std::shared_ptr<OVConnectionConfiguration>& connection);
    void connectionRemoved(const std::shared_ptr<OVConnectionConfigurationProxy>& proxy);
    void connectionBonjourStatusChangedTo(const std::shared_ptr<OVConnectionConfigurationProxy>& proxy,
                                          int32_t bonjourStatus);
    void evaluateBonjourState(const std::shared_ptr<OVConnectionConfigurationProxy>& proxy);
    // On a background thread: starts a tracker wait for a record with an addresses hash and
    // marks it offline; true when a wait was started.
    bool evaluatePresenceOverTrackerService(const std::shared_ptr<OVConnectionConfiguration>& connection);

private:
    // Makes the observer the checker's delegate and connects it to the record.
    void startChecker(const std::shared_ptr<OVConnectionConfigurationProxy>& proxy);
    void removeAllProxies();

    std::vector<std::shared_ptr<OVConnectionConfigurationProxy>> connections_;
    std::mutex queueMutex_;
    std::shared_ptr<fnd::OperationQueue> queue_;
};
