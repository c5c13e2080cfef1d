/*
 * Runs one connection attempt at a time through a fixed cycle: resolve the address, open a
 * session, and on failure wait and start over. The members hold the current stage: a resolver
 * handle, a session or a scheduled call. cancelAndDisconnect() clears them all, and reconnect()
 * and connectionFailed() both begin with it, so two attempts don't overlap. Notices about the
 * connection and the life cycle enter the same cycle, and session events count only while their
 * session is the current one.
 */
#include "Source/connection/OVTethra.h"

#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Uuid.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVSharedInstance.h"

#include <algorithm>
#include <mutex>

namespace {

namespace pc = Orvane::Foundation::ProtocolConstants;

OVSharedInstance<OVTethra> gShared;
OVTethra::NetworkModeProvider gNetworkModeProvider;

// In seconds: long enough to leave the resolver's callback before the failure is handled.
constexpr double kResolutionFailureDelay = 0.01;

int32_t currentNetworkMode() { return gNetworkModeProvider ? gNetworkModeProvider() : 0; }

void cancel(std::shared_ptr<fnd::PerformHandle>& handle)
{
    if (!handle) return;
    handle->cancel();
    handle = nullptr;
}

}  // namespace

void OVTethra::setNetworkModeProvider(NetworkModeProvider provider) { gNetworkModeProvider = std::move(provider); }

std::shared_ptr<OVTethra> OVTethra::instance()
{
    // Observing is a second step because it needs a shared pointer to the object, which doesn't
    // exist yet inside the constructor.
    return gShared.getAndSetUp([] { return std::make_shared<OVTethra>(); },
                               [](const auto& made) { made->startObserving(); });
}

void OVTethra::resetSharedForTesting()
{
    if (const auto old = gShared.take()) old->cancelAndDisconnect();
}

OVTethra::OVTethra()
    : clientInfo_(std::make_shared<OVTethraClientInfo>(fnd::Uuid::make(), pc::tethraClientDisplayName,
                                                       pc::tethraClientUserAgent, OVAppInfo::instance()->currentVersion()))
{
}

OVTethra::~OVTethra()
{
    // The clean-up is written out here instead of calling cancelAndDisconnect(), which takes a
    // shared pointer to the object; that can't be had once destruction has begun.
    cancel(scheduledReconnect_);
    cancel(scheduledFailure_);
    if (resolverHandle_) resolverHandle_->cancel();
    if (currentSession_) currentSession_->setDelegate(nullptr);
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (uint64_t token : observerTokens_) center.remove(token);
}

void OVTethra::startObserving()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::weak_ptr<OVTethra> weak = sharedAs<OVTethra>();
    // Notices from any thread reach the object on the main thread, where it lives.
    auto on = [weak](void (OVTethra::*method)()) { return ovOnMainThread(weak, method); };
    // Both notices lead to the same method, which compares connection ids, so a change of server
    // information alone doesn't break a running session.
    observerTokens_.push_back(center.observe(kOVServerCurrentConnectionDidChange, nullptr,
                                             on(&OVTethra::currentServerConnectionConfigurationDidChange)));
    observerTokens_.push_back(center.observe(kOVServerCurrentServerInfoDidChangeNotification, nullptr,
                                             on(&OVTethra::currentServerConnectionConfigurationDidChange)));
    observerTokens_.push_back(
        center.observe(fnd::kApplicationDidEnterBackgroundNotification, nullptr, on(&OVTethra::didEnterBackground)));
    observerTokens_.push_back(
        center.observe(fnd::kApplicationWillEnterForegroundNotification, nullptr, on(&OVTethra::didEnterForeground)));
}

// --- delegates and messages --------------------------------------------------------------------

void OVTethra::addDelegate(const std::shared_ptr<OVTethraDelegate>& delegate)
{
    delegates_.add(delegate);
}

void OVTethra::removeDelegate(const std::shared_ptr<OVTethraDelegate>& delegate)
{
    delegates_.remove(delegate);
}

std::vector<std::shared_ptr<OVTethraDelegate>> OVTethra::liveDelegates() const
{
    return delegates_.live();
}

void OVTethra::sendMessage(const OVTethraMessage& message)
{
    if (currentSession_) currentSession_->sendMessage(message);
}

std::shared_ptr<OVTethraServerInfo> OVTethra::serverInfo() const
{
    return currentSession_ ? currentSession_->serverInfo() : nullptr;
}

// --- following the current connection ------------------------------------------------------------

void OVTethra::tryReconnect()
{
    // A pending resolution or retry doesn't count as a session: reconnect() cancels it and starts
    // at once, without waiting out the delay.
    if (!inBackground_ && !currentSession_) reconnect();
}

void OVTethra::reconnect()
{
    auto self = sharedAs<OVTethra>();
    // Clearing comes before the checks, so a call in the background or without a current
    // connection still ends what was running.
    cancelAndDisconnect();
    if (inBackground_) return;
    currentConnection_ = OVServer::currentConnection();
    if (!currentConnection_) return;
    std::weak_ptr<OVTethra> weak = self;
    resolverHandle_ = OVConnectionResolver::resolveConnection(
        currentConnection_, kOVConnectionResolverFlagRequireVerification,
        [weak](const std::shared_ptr<OVServerAddress>& address, bool) {
            if (auto me = weak.lock()) me->addressResolved(address);
        },
        [weak](const fnd::ErrorPtr&) {
            auto me = weak.lock();
            if (!me) return;
            me->resolverHandle_ = nullptr;
            cancel(me->scheduledFailure_);
            // The failure is handled in a later turn of the run loop, not inside the resolver's
            // callback. Until then it stays cancellable, so a stop or a new attempt in between
            // discards it.
            me->scheduledFailure_ = fnd::RunLoop::main().performAfter(kResolutionFailureDelay, [weak] {
                if (auto again = weak.lock()) {
                    again->scheduledFailure_ = nullptr;
                    again->connectionFailed();
                }
            });
        },
        [](bool) {});
}

void OVTethra::addressResolved(const std::shared_ptr<OVServerAddress>& address)
{
    resolverHandle_ = nullptr;
    // Neither case schedules a retry. currentConnection_ stays set, so a notice for the same
    // connection changes nothing; tryReconnect(), a return to the foreground or another connection
    // starts again.
    if (!address || currentNetworkMode() == kOVTethraCellularNetworkMode) return;
    auto session = std::make_shared<OVTethraSession>(clientInfo_);
    session->setDelegate(sharedAs<OVTethra>());
    // The session becomes current before it connects, as an event raised during the call would
    // otherwise fail isCurrent() and be lost.
    currentSession_ = session;
    session->connectToURL(address->urlWithProtocol("http", "/tethra"));
}

void OVTethra::connectionFailed()
{
    auto self = sharedAs<OVTethra>();
    // This must come before the retry is scheduled, or it would cancel it. It also clears
    // currentConnection_, so a configuration notice during the wait reconnects at once.
    cancelAndDisconnect();
    // The delay grows before it is used: from 0 the first retry waits 1 s, the next 2 s, and at 60
    // it stops growing. Cancelling doesn't reset it; a successful connect does.
    if (reconnectTimeout_ < kOVTethraMaxReconnectTimeout) reconnectTimeout_ += 1;
    std::weak_ptr<OVTethra> weak = self;
    scheduledReconnect_ = fnd::RunLoop::main().performAfter(reconnectTimeout_, [weak] {
        if (auto me = weak.lock()) {
            me->scheduledReconnect_ = nullptr;
            me->reconnect();
        }
    });
}

void OVTethra::cancelAndDisconnect()
{
    auto self = sharedAs<OVTethra>();
    if (auto session = currentSession_) {
        // The session is still current and still has its delegate during this call, so a
        // disconnect event raised inside it reaches the delegates. Afterwards its events are
        // ignored.
        session->disconnect();
        session->setDelegate(nullptr);
        currentSession_ = nullptr;
    }
    if (auto handle = resolverHandle_) {
        // The member is cleared first, so code run by the cancellation no longer finds the handle.
        // The timers are cancelled after it, which also catches a failure scheduled meanwhile.
        resolverHandle_ = nullptr;
        handle->cancel();
    }
    cancel(scheduledReconnect_);
    cancel(scheduledFailure_);
    currentConnection_ = nullptr;
}

void OVTethra::currentServerConnectionConfigurationDidChange()
{
    auto current = OVServer::currentConnection();
    // The same connection id keeps the session or attempt in progress. If there is no current
    // connection any more, reconnect() ends the old session and stops there.
    if (currentConnection_ && current && current->connectionId() == currentConnection_->connectionId()) return;
    reconnect();
}

void OVTethra::didEnterBackground()
{
    // The flag is set first, so a delegate that asks for a reconnection while the session is
    // closing is turned away.
    inBackground_ = true;
    cancelAndDisconnect();
}

void OVTethra::didEnterForeground()
{
    inBackground_ = false;
    reconnect();
}

// --- the session's events -----------------------------------------------------------------------

void OVTethra::ovTethraSessionDidConnect(OVTethraSession& session)
{
    if (!isCurrent(session)) return;
    // Holds the client until the method ends, since a delegate may drop the last other reference
    // to it.
    auto self = sharedAs<OVTethra>();
    // The loop runs over a separate list of live delegates, so one may add or remove delegates
    // from within its call.
    for (const auto& delegate : liveDelegates()) delegate->ovTethraDidConnect(*this);
    reconnectTimeout_ = 0;
}

void OVTethra::ovTethraSessionConnectionDidFailWithError(OVTethraSession& session, const fnd::ErrorPtr& error)
{
    if (!isCurrent(session)) return;
    auto self = sharedAs<OVTethra>();
    // A server that refuses the upgrade with 501 offers no session: nothing is said and nothing
    // is retried, and the failed session stays current so that only a change of connection or
    // a return to the foreground tries again.
    if (error) {
        const fnd::Value& info = error->userInfo;
        // An error without a status code reads as 0 and takes the usual path of notice and retry.
        if (info[fnd::kHTTPResponseStatusCodeKey].asInt(0) == 501) return;
    }
    for (const auto& delegate : liveDelegates()) delegate->ovTethraConnectionDidFailWithError(*this, error);
    // Delegates are told first, while the failed session is still current; this call then drops it
    // and schedules the next attempt.
    connectionFailed();
}

void OVTethra::ovTethraSessionDidReceiveMessage(OVTethraSession& session,
                                                const std::shared_ptr<OVTethraMessage>& message)
{
    if (!isCurrent(session)) return;
    auto self = sharedAs<OVTethra>();
    for (const auto& delegate : liveDelegates()) delegate->ovTethraDidReceiveMessage(*this, message);
}

void OVTethra::ovTethraSessionDidDisconnect(OVTethraSession& session, int64_t reason)
{
    if (!isCurrent(session)) return;
    auto self = sharedAs<OVTethra>();
    for (const auto& delegate : liveDelegates()) delegate->ovTethraDidDisconnect(*this, reason);
    // A disconnect asked for by this side isn't a failure; retrying here would undo
    // cancelAndDisconnect(), for example on the way to the background.
    if (reason != kOVTethraDisconnectByClient) connectionFailed();
}
