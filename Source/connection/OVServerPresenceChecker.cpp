/*
 * Watches a server's presence through one connection at a time, standing between that connection
 * and its own delegate. Success, failure and presence are passed on at once, while a loss first
 * leads to silent reconnects with a growing wait and is reported only when the retry limit is
 * reached. A new attempt first withdraws the scheduled one and drops the old connection, so two
 * never run side by side.
 */
#include "Source/connection/OVServerPresenceChecker.h"

OVServerPresenceChecker::~OVServerPresenceChecker()
{
    cancelScheduledReconnect();
    if (connection_) {
        // Detached before disconnecting, so that closing the connection cannot call back into an
        // object being destroyed.
        connection_->setDelegate({});
        connection_->disconnect();
    }
}

bool OVServerPresenceChecker::connect(const std::shared_ptr<OVConnectionConfiguration>& configuration)
{
    disconnect();
    configuration_ = configuration;
    reconnect();
    return true;
}

void OVServerPresenceChecker::disconnect()
{
    // A reconnect waiting out the back-off is withdrawn too: a checker told to stop must not
    // come back by itself.
    cancelScheduledReconnect();
    dropConnection();
}

void OVServerPresenceChecker::reconnect()
{
    if (!configuration_) return;
    cancelScheduledReconnect();
    dropConnection();
    // The checker must be owned by a shared_ptr, as it hands itself out as the delegate.
    auto self = sharedAs<OVServerPresenceChecker>();
    connection_ = std::make_shared<OVPresenceStateConnection>();
    connection_->setDelegate(std::static_pointer_cast<OVServerPresenceDelegate>(self));
    connection_->connect(configuration_);
}

void OVServerPresenceChecker::cancelScheduledReconnect()
{
    if (!scheduledReconnect_) return;
    scheduledReconnect_->cancel();
    scheduledReconnect_ = nullptr;
}

void OVServerPresenceChecker::dropConnection()
{
    if (!connection_) return;
    // The local keeps the connection alive until disconnect() returns. With connection_ cleared
    // and the delegate detached first, this deliberate end is not taken for a loss.
    auto connection = connection_;
    connection_ = nullptr;
    connection->setDelegate({});
    connection->disconnect();
}

void OVServerPresenceChecker::connectionSucceeded(const std::shared_ptr<OVConnectionConfiguration>&)
{
    if (auto delegate = delegate_) delegate->connectionSucceeded(configuration_);
}

void OVServerPresenceChecker::connectionFailed(const std::shared_ptr<OVConnectionConfiguration>&,
                                               const fnd::ErrorPtr& error)
{
    // Holds the checker through the callback, in which the delegate may release its last other
    // reference. configuration_ survives disconnect(), so it can still be passed on.
    auto self = sharedAs<OVServerPresenceChecker>();
    disconnect();
    if (auto delegate = delegate_) delegate->connectionFailed(configuration_, error);
}

void OVServerPresenceChecker::connectionChangedRemotePresenceTo(const std::shared_ptr<OVConnectionConfiguration>&,
                                                                bool present)
{
    auto self = sharedAs<OVServerPresenceChecker>();
    if (present) {
        if (auto delegate = delegate_) delegate->connectionChangedRemotePresenceTo(configuration_, true);
        return;
    }
    // A loss.
    dropConnection();
    ++retries_;
    cancelScheduledReconnect();
    // The count already includes this loss: counting from 0 with a limit of 3, the first two
    // losses are silent and the third is reported.
    if (retries_ < kOVPresenceMaxSilentRetries) {
        // The wait grows before it is used, so a stored 3 schedules after 4, until the maximum
        // stops the growth.
        if (reconnectTimeout_ < kOVPresenceMaxReconnectTimeout) reconnectTimeout_ += 1;
        // A weak reference, so a pending reconnect does not keep an abandoned checker alive.
        std::weak_ptr<OVServerPresenceChecker> weak = self;
        scheduledReconnect_ = fnd::RunLoop::main().performAfter(reconnectTimeout_, [weak] {
            auto checker = weak.lock();
            if (!checker) return;
            // This handle has just fired; clearing it keeps reconnect() from cancelling the block
            // that is running.
            checker->scheduledReconnect_ = nullptr;
            checker->reconnect();
        });
        return;
    }
    // Reached with no reconnect scheduled, so after this report the checker makes no further
    // attempt by itself.
    if (auto delegate = delegate_) delegate->connectionChangedRemotePresenceTo(configuration_, false);
}
