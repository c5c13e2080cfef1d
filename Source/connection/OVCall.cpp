/*
 * Carries one request to the media server from resolution to a single outcome: response, error or
 * cancel. execute passes the throttle and resolves an address, resolvedAddress opens the URL
 * connection, and the delegate methods gather the body until didFinishLoading has it
 * post-processed and delivered. A request that fails on an unverified address goes back through
 * resolve once, this time requiring verification. The flags cancelled_ and finished_ close the
 * call, and comparing each event's connection with urlConnection_ keeps out events of an earlier
 * attempt.
 */
#include "Source/connection/OVCall.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Network/HttpErrors.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVJSONCall.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVSecurity.h"
#include "Source/connection/OVVeil.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVDestroyOnMainThreadProxy.h"
#include "Source/core/OVExecution.h"

#include <algorithm>
#include <vector>

namespace {

// The URL connection's delegate: forwards to the call and, when the connection lets go of it,
// releases the call on the main thread.
class ConnectionForwarder : public net::ConnectionDelegate {
public:
    explicit ConnectionForwarder(std::shared_ptr<OVCall> call) : call_(std::move(call)) {}

    bool canAuthenticateAgainstProtectionSpace(net::Connection& c, const net::ProtectionSpace& space) override
    {
        return call_->canAuthenticateAgainstProtectionSpace(c, space);
    }
    void didReceiveAuthenticationChallenge(net::Connection& c,
                                           std::shared_ptr<net::AuthenticationChallenge> challenge) override
    {
        call_->didReceiveAuthenticationChallenge(c, std::move(challenge));
    }
    void didReceiveResponse(net::Connection& c, const net::Response& response) override
    {
        call_->didReceiveResponse(c, response);
    }
    void didReceiveData(net::Connection& c, const fnd::Data& data) override { call_->didReceiveData(c, data); }
    void didFinishLoading(net::Connection& c) override { call_->didFinishLoading(c); }
    void didFailWithError(net::Connection& c, const fnd::ErrorPtr& error) override
    {
        call_->didFailWithError(c, error);
    }

private:
    OVDestroyOnMainThreadProxy<OVCall> call_;
};

// Process-wide throttle state; main thread only.
struct Throttle {
    std::vector<std::shared_ptr<OVCallHandle>> recent;  // throttled calls that started lately
    std::vector<std::shared_ptr<OVCall>> waiting;       // throttled calls held back
    std::shared_ptr<fnd::PerformHandle> pendingCheck;   // the check queued for the end of scrolling
};

Throttle& throttle()
{
    static Throttle state;
    return state;
}

// The timer runs a little longer than the window, so that when it fires the call that set it is
// already too old to block others: 2.1 is greater than 2.0.
constexpr double kThrottleWindow = 2.0;
constexpr double kThrottleTimer = 2.1;

}  // namespace

OVCall::OVCall(std::shared_ptr<OVConnectionConfiguration> connection, std::string path, OVCallResponseBlock response,
               OVCallErrorBlock error, OVCallCancelBlock cancel, bool post, fnd::Data postData,
               std::string postMimeType, int64_t flags)
    : connection_(std::move(connection)), path_(std::move(path)), post_(post), postData_(std::move(postData)),
      postMimeType_(std::move(postMimeType)), flags_(flags), responseBlock_(std::move(response)),
      cancelBlock_(std::move(cancel))
{
    // Empty blocks stand in for missing ones, so the rest of the class calls them without a null
    // check.
    if (!responseBlock_) responseBlock_ = [](const std::shared_ptr<OVCallResponse>&) {};
    if (!cancelBlock_) cancelBlock_ = [](bool) {};
    const bool silent = (flags_ & kOVCallFlagSilent) != 0;
    // The caller's block runs first and may set handled to keep the alert away. The alert also
    // stays away for a silent call, a null error or an empty description.
    errorBlock_ = [error = std::move(error), silent](const fnd::ErrorPtr& e) {
        bool handled = false;
        if (error) error(e, &handled);
        if (handled || silent || !e) return;
        const std::string description = e->localizedDescription();
        if (description.empty()) return;
        ovAlertViewWithTitle(std::string(kOVCallErrorAlertTitle), description, std::string(kOVCallErrorAlertButton))
            ->show();
    };
}

OVCall::~OVCall()
{
    if (timeout_) timeout_->cancel();
    // The end of a throttled call may make room for a waiting one. The check is static and queued
    // for the main loop, so it does not touch the object being destroyed.
    if (flags_ & kOVCallFlagThrottled)
        fnd::RunLoop::main().perform([] { checkThrottledScheduled(); }, {fnd::kCommonRunLoopModes});
}

// --- JSON entry points -------------------------------------------------------------------------

std::shared_ptr<OVCallHandle> OVCall::executeJSONCall(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                                      const std::string& methodName, const fnd::Value& arguments,
                                                      const fnd::Value& clientInfo, OVCallResponseBlock response,
                                                      OVCallErrorBlock error, OVCallCancelBlock cancel, int64_t flags,
                                                      std::shared_ptr<OVCallBodyReader> bodyReader)
{
    auto call = OVJSONCall::make(connection, methodName, arguments, clientInfo, std::move(response), std::move(error),
                                 std::move(cancel), flags);
    // No call could be made, so there is no handle either, and none of the blocks is run from
    // here.
    if (!call) return nullptr;
    // Must be in place before execute: didReceiveResponse starts the reader, and the choice
    // between reader and raw data is made from then on.
    call->setBodyReader(std::move(bodyReader));
    return call->execute();
}

// Gathers what the client tells the server about itself. The keys for user name, password and
// verification are set in any case, with a null value when there is no connection or nothing is
// stored for it.
fnd::Value OVCall::clientInfoForConnection(const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    auto appInfo = OVAppInfo::instance();
    fnd::Value info = fnd::Value::dictionary();
    info["version"] = appInfo->currentVersion();
    info["clientId"] = appInfo->clientId();
    info["deviceName"] = appInfo->deviceName();
    std::shared_ptr<OVPasswordManagerCredentials> credentials;
    if (connection)
        credentials = OVPasswordManager::instance()->credentialsForConnectionId(connection->connectionId(),
                                                                                connection->multiUserMode());
    info["userName"] = credentials && credentials->userName() ? fnd::Value(*credentials->userName()) : fnd::Value();
    info["password"] = credentials ? fnd::Value(credentials->password()) : fnd::Value();
    const auto proof = connection ? connection->certificateHash2() : std::nullopt;
    info["verification"] = proof ? fnd::Value(*proof) : fnd::Value();
    return info;
}

// --- executing ---------------------------------------------------------------------------------

std::shared_ptr<OVCallHandle> OVCall::execute()
{
    auto self = std::static_pointer_cast<OVCall>(shared_from_this());
    auto handle = std::make_shared<OVCallHandle>(self);
    // A throttled call that is held back also returns its handle here, with started_ still false;
    // checkThrottledScheduled calls execute again later. The first two tests make that second call
    // harmless if the call was cancelled while it waited.
    if (cancelled_ || finished_ || !checkThrottledExecuteWithHandle(handle)) return handle;
    started_ = true;
    resolve((flags_ & kOVCallFlagNoResolveVeil) ? 0 : kOVConnectionResolverFlagShowVeil);
    return handle;
}

void OVCall::resolve(int64_t resolverFlags)
{
    // The callbacks own the call, so it lives until the resolution ends even if the caller keeps
    // nothing.
    auto self = std::static_pointer_cast<OVCall>(shared_from_this());
    // Set before the resolver is asked, because a callback may run inside resolveConnection. It
    // then clears the flag, and the handle returned afterwards is thrown away instead of being
    // kept for a finished resolution.
    resolving_ = true;
    auto handle = OVConnectionResolver::resolveConnection(
        connection_, resolverFlags,
        [self](const std::shared_ptr<OVServerAddress>& address, bool verified) {
            self->resolving_ = false;
            // Cleared before going on, since a cancel from here must act on the URL connection and
            // not on a resolution that has answered.
            self->resolverHandle_.reset();
            self->resolvedAddress(address, verified);
        },
        [self](const fnd::ErrorPtr& error) {
            self->resolving_ = false;
            self->resolverHandle_.reset();
            self->dropVeil();
            self->reportError(error);
        },
        [self](bool allCancelled) {
            self->resolving_ = false;
            self->resolverHandle_.reset();
            // The resolver can end the call by itself, for instance without cancel having been
            // called, so the flag is set here too.
            self->cancelled_ = true;
            self->dropVeil();
            self->reportCancel(allCancelled);
        });
    // A resolution may answer before it returns; only one still under way is kept.
    if (resolving_) resolverHandle_ = std::move(handle);
}

void OVCall::resolvedAddress(const std::shared_ptr<OVServerAddress>& address, bool verified)
{
    if (cancelled_ || finished_) return;
    auto self = std::static_pointer_cast<OVCall>(shared_from_this());
    // Remembered for retryConnection, which reports a failure at once if the address was verified
    // and resolves again if not.
    verified_ = verified;
    resolvedServerAddress_ = address;
    if (!address) {
        reportError(ovErrorWithCode(kOVErrorMissingHostOrPort, kOVMessageMissingHost));
        return;
    }

    net::Request request(address->secureUrlWithFormat(path_), net::CachePolicy::ReloadIgnoringLocalCacheData,
                         kOVCallTimeout);
    request.setMethod(post_ ? "POST" : "GET");
    // Calls follow each other closely: the TLS connection of one serves the next.
    request.setAllowsConnectionReuse(true);
    if (post_) {
        request.setBody(postData_);
        request.setValueForHeaderField(postMimeType_, "Content-Type");
    }
    // On a second attempt these still belong to the first: an old response would make
    // didFinishLoading accept a connection that never sent one.
    response_.reset();
    dropUrlConnection();
    urlConnectionStartedAt_ = fnd::Clock::hostTime();
    urlConnection_ = net::Connection::make(std::move(request), std::make_shared<ConnectionForwarder>(self));
    // Delivered in the default and the tracking mode: while the user scrolls too.
    urlConnection_->scheduleInRunLoop(fnd::RunLoop::main(), fnd::kCommonRunLoopModes);
    armTimeout();

    if (!(flags_ & kOVCallFlagSilent)) {
        dropVeil();
        veil_ = std::make_shared<OVVeil>();
        veil_->setLabel(kOVCallLoadingVeilLabel);
        veil_->setDuration(kOVCallTimeout);
        veil_->setDelay(kOVCallVeilDelay);
        // The call owns the veil and the veil owns this block, so a strong reference would keep
        // both alive in a circle.
        std::weak_ptr<OVCall> weak = self;
        veil_->setCancel([weak] {
            if (auto call = weak.lock()) call->cancel(true);
        });
        veil_->show();
    }
    // Started last, so the time-out and veil already exist when the first event arrives.
    urlConnection_->start();
}

// Restarts the full time-out for the present connection. Both references are weak, so a pending
// time-out keeps neither the call nor the connection alive.
void OVCall::armTimeout()
{
    withdrawTimeout();
    std::weak_ptr<OVCall> weak = std::static_pointer_cast<OVCall>(shared_from_this());
    std::weak_ptr<net::Connection> weakConnection = urlConnection_;
    timeout_ = fnd::RunLoop::main().performAfter(
        kOVCallTimeout,
        [weak, weakConnection] {
            auto call = weak.lock();
            auto urlConnection = weakConnection.lock();
            if (call && urlConnection) call->connectionTimedOut(urlConnection);
        },
        {fnd::kDefaultRunLoopMode});
}

void OVCall::withdrawTimeout()
{
    if (timeout_) timeout_->cancel();
    timeout_.reset();
}

void OVCall::dropVeil()
{
    if (!veil_) return;
    // Moved out first, so veil_ is already empty if hiding leads back here. The cancel block is
    // removed before hiding, so that taking the veil down cannot cancel the call.
    auto veil = std::move(veil_);
    veil->setCancel(nullptr);
    veil->hide();
}

void OVCall::dropUrlConnection()
{
    if (!urlConnection_) return;
    // urlConnection_ is emptied before the cancel, so any event the old connection still sends
    // fails the identity check in the delegate methods.
    auto urlConnection = std::move(urlConnection_);
    urlConnection->cancel();
}

// --- the URL connection ------------------------------------------------------------------------

bool OVCall::canAuthenticateAgainstProtectionSpace(net::Connection&, const net::ProtectionSpace& space)
{
    return OVSecurity::canAuthenticateAgainstProtectionSpace(space.authenticationMethod());
}

void OVCall::didReceiveAuthenticationChallenge(net::Connection& connection,
                                               std::shared_ptr<net::AuthenticationChallenge> challenge)
{
    if (cancelled_ || &connection != urlConnection_.get()) {
        // A stale challenge is still answered, with a cancel, instead of being left open.
        challenge->cancel();
        return;
    }
    // The user may take a while to answer a changed certificate: no time-out meanwhile.
    withdrawTimeout();
    OVAuthenticationChallenge c;
    c.authenticationMethod = challenge->protectionSpace().authenticationMethod();
    c.trust = challenge->serverTrust();
    // The blocks share ownership of the challenge, so it can be answered after this method has
    // returned.
    c.useCredential = [challenge] { challenge->useCredential(); };
    c.rejectProtectionSpace = [challenge] { challenge->rejectProtectionSpace(); };
    c.startedAt = urlConnectionStartedAt_;
    c.background = (flags_ & kOVCallFlagBackground) != 0;
    auto self = std::static_pointer_cast<OVCall>(shared_from_this());
    std::weak_ptr<net::Connection> weakConnection = urlConnection_;
    OVSecurity::didReceiveAuthenticationChallenge(c, connection_, [self, weakConnection](bool goOn) {
        // The answer can come much later, when the call has ended or moved on to another
        // connection; it must not arm a time-out or cancel anything then.
        if (self->cancelled_ || self->finished_ || weakConnection.lock() != self->urlConnection_) return;
        if (goOn)
            self->armTimeout();
        else
            self->cancel(true);
    });
}

void OVCall::didReceiveResponse(net::Connection& connection, const net::Response& response)
{
    if (cancelled_ || &connection != urlConnection_.get()) return;
    // Refuses an oversized body before any of it arrives. The cast keeps the comparison signed, so
    // a negative length passes here; didReceiveData counts the real bytes in any case.
    if (response.expectedContentLength() > int64_t(kOVCallMaximumBodyLength)) {
        bodyTooLong();
        return;
    }
    response_ = std::make_shared<OVCallResponse>();
    response_->setServerAddress(resolvedServerAddress_);
    response_->setRawData({});
    response_->setContentType(response.mimeType());
    // The count and the reader start afresh with each response, so nothing of a failed attempt is
    // added to the next.
    bodyLength_ = 0;
    if (bodyReader_) bodyReader_->begin();
}

void OVCall::didReceiveData(net::Connection& connection, const fnd::Data& data)
{
    if (cancelled_ || &connection != urlConnection_.get() || !response_) return;
    // With a reader the raw data stays empty until the end, so the length is counted separately in
    // bodyLength_.
    const size_t held = bodyReader_ ? bodyLength_ : response_->rawData().size();
    // A body of exactly the maximum is accepted: with 10 bytes left, a block of 10 fits and one of
    // 11 stops the transfer.
    if (held + data.size() > kOVCallMaximumBodyLength) {
        bodyTooLong();
        return;
    }
    if (bodyReader_) {
        bodyLength_ += data.size();
        bodyReader_->append(data);
        return;
    }
    response_->appendRawData(data);
}

void OVCall::bodyTooLong()
{
    // Nothing the client reads is this long: the transfer stops instead of filling memory, and
    // counts as a failed request.
    withdrawTimeout();
    dropUrlConnection();
    // Partial data is discarded before the retry, which may start a new request at once.
    response_.reset();
    retryConnection(fnd::Error::make(fnd::kURLErrorDomain, kOVURLErrorDataLengthExceedsMaximum,
                                     "The response exceeds the maximum allowed size."));
}

void OVCall::didFinishLoading(net::Connection& connection)
{
    if (&connection != urlConnection_.get()) return;
    withdrawTimeout();
    urlConnection_.reset();
    if (cancelled_) return;
    // The connection ended without a response, which is treated as a transport failure and may
    // lead to the verified retry.
    if (!response_) {
        retryConnection(net::makeURLError(net::kURLErrorCannotParseResponse, ""));
        return;
    }
    auto self = std::static_pointer_cast<OVCall>(shared_from_this());
    // A retry arranged by the post-processing may have a veil of its own by the time this
    // returns: only the veil of this request is dropped.
    auto veilAtFinish = veil_;
    // Runs on the main thread in each of the three paths below. It checks the state again because
    // the call may have been cancelled during decoding. A false deliver means the post-processing
    // has withheld the response, so finished_ stays unset and the call can go on.
    auto finish = [self, veilAtFinish](bool deliver) {
        if (self->veil_ == veilAtFinish) self->dropVeil();
        if (!deliver || self->cancelled_ || self->finished_) return;
        // Set before the block runs, so a cancel from inside it does nothing and no second outcome
        // can follow.
        self->finished_ = true;
        self->responseBlock_(self->response_);
    };
    if (bodyReader_) {
        // The reader has the body: what it gives back is read off the main thread, as a long answer is.
        bodyReader_->finish([self, finish](std::optional<fnd::Data> text, std::string reason) {
            // Without text the reason is kept in bodyUnreadable_ and the post-processing still
            // runs, so it can decide what becomes of the answer.
            self->bodyUnreadable_ = text ? std::nullopt : std::optional<std::string>(std::move(reason));
            if (text) self->response_->setRawData(std::move(*text));
            const bool deliver = self->postProcessResponse();
            ovPerformBlockOnMainThread([finish, deliver] { finish(deliver); }, true, false);
        });
        return;
    }
    // A short answer is decoded and delivered right here, in the turn that brought its end: the trip to a
    // worker thread and back, or another turn of the loop, would take longer than the decoding. A long one is
    // decoded off the main thread and delivered on it.
    if (response_->rawData().size() <= kOVCallInlineDecodeLimit) {
        finish(postProcessResponse());
        return;
    }
    ovPerformBlockInBackground([self, finish] {
        const bool deliver = self->postProcessResponse();
        ovPerformBlockOnMainThread([finish, deliver] { finish(deliver); }, true, false);
    });
}

void OVCall::didFailWithError(net::Connection& connection, const fnd::ErrorPtr& error)
{
    if (&connection != urlConnection_.get()) return;
    withdrawTimeout();
    // Cleared before the retry, which may put a new connection here.
    urlConnection_.reset();
    if (cancelled_) return;
    retryConnection(error);
}

void OVCall::connectionTimedOut(const std::shared_ptr<net::Connection>& urlConnection)
{
    // A time-out armed for an earlier connection is ignored. The parameter owns the connection, so
    // it stays valid after the member is cleared below.
    if (cancelled_ || finished_ || urlConnection != urlConnection_) return;
    urlConnection->cancel();
    withdrawTimeout();
    urlConnection_.reset();
    retryConnection(ovErrorWithCode(kOVErrorConnectionTimeout, kOVMessageConnectionTimeout));
}

// Decides what a failed request leads to. On an unverified address, such as one remembered from
// before, the error is dropped and the call resolves again; if the request then fails on the
// verified address, that second error is the one reported.
void OVCall::retryConnection(const fnd::ErrorPtr& error)
{
    if (cancelled_ || finished_) return;
    // The request's veil goes first, since the new resolution may show its own.
    dropVeil();
    if (verified_) {
        reportError(error);
        return;
    }
    // Resolving with verification required delivers a verified address, so this happens once.
    int64_t flags = kOVConnectionResolverFlagRequireVerification;
    if (!(flags_ & kOVCallFlagNoResolveVeil)) flags |= kOVConnectionResolverFlagShowVeil;
    resolve(flags);
}

// --- errors and cancellation -------------------------------------------------------------------

void OVCall::reportError(const fnd::ErrorPtr& error)
{
    if (cancelled_ || finished_) return;
    // Set before the block runs: a cancel made by the caller's error handler then returns at once,
    // and the cancel block is not called after the error.
    finished_ = true;
    dropVeil();
    errorBlock_(error);
}

// Lets the first report through and no later one. Two can arise when cancel withdraws a
// resolution: one from the resolver's callback and one from cancel itself.
void OVCall::reportCancel(bool userInitiated)
{
    if (cancelReported_ || finished_) return;
    cancelReported_ = true;
    cancelBlock_(userInitiated);
}

void OVCall::performOnMainUnlessCancelled(std::function<void(OVCall&)> block)
{
    auto self = std::static_pointer_cast<OVCall>(shared_from_this());
    // The state is tested when the block runs, not when it is queued, so a cancel in between still
    // holds it back. The captured reference keeps the call alive until then.
    ovPerformBlockOnMainThread([self, block = std::move(block)] {
        if (self->cancelled_ || self->finished_) return;
        block(*self);
    });
}

void OVCall::cancel(bool userInitiated)
{
    if (cancelled_ || finished_) return;
    // Set before anything is stopped, so events set off by the stopping find the call closed.
    cancelled_ = true;
    if (resolverHandle_) {
        // The resolver reports the withdrawal through the call's cancel block (not
        // user-initiated).
        auto handle = std::move(resolverHandle_);
        resolving_ = false;
        handle->cancel();
        reportCancel(false);  // in case the resolution had ended meanwhile
    } else {
        dropUrlConnection();
        withdrawTimeout();
        reportCancel(userInitiated);
    }
    dropVeil();
}

bool OVCall::cancelIfNotInProgress()
{
    // started_ is never cleared, so this also returns false for a call that has ended. A call held
    // back by the throttle has not started and is cancelled.
    if (started_) return false;
    cancel(false);
    return true;
}

// An override returns false to withhold the response. It runs off the main thread for long bodies
// and those taken by a reader, and on the main thread for short ones, so it must cope with both.
bool OVCall::postProcessResponse() { return true; }

// --- throttling --------------------------------------------------------------------------------

bool OVCall::checkThrottledExecuteWithHandle(const std::shared_ptr<OVCallHandle>& handle)
{
    if (!(flags_ & kOVCallFlagThrottled)) return true;
    Throttle& t = throttle();
    const double now = fnd::Date::now().secondsSince1970;
    std::erase_if(t.recent, [now](const std::shared_ptr<OVCallHandle>& h) {
        return !h->alive() || now - h->creationDate().secondsSince1970 > kThrottleWindow;
    });
    fnd::RunLoop& main = fnd::RunLoop::main();
    if (main.isTracking() && !t.recent.empty()) {
        t.waiting.push_back(std::static_pointer_cast<OVCall>(shared_from_this()));
        // Runs as soon as the scrolling ends.
        if (t.pendingCheck) t.pendingCheck->cancel();
        t.pendingCheck = main.performAfter(0, [] { checkThrottledScheduled(); }, {fnd::kDefaultRunLoopMode});
        return false;
    }
    t.recent.push_back(handle);
    // Set for the tracking mode, so waiting calls get their turn during a long scroll; the check
    // queued in the default mode covers its end.
    fnd::Timer::scheduled(kThrottleTimer, false, [](fnd::Timer&) { checkThrottledScheduled(); },
                          {fnd::kTrackingRunLoopMode}, &main);
    return true;
}

void OVCall::checkThrottledScheduled()
{
    std::vector<std::shared_ptr<OVCall>> waiting;
    // Emptied by swapping before the loop, because execute may put a call straight back into the
    // shared list, and growing that list while walking it would invalidate the iteration. While
    // scrolling goes on, the first call to start makes the rest wait again.
    waiting.swap(throttle().waiting);
    for (const auto& call : waiting) call->execute();
}

// Counts the entries as they stand: outdated ones are removed only when the next throttled call is
// checked.
size_t OVCall::recentThrottledCount() { return throttle().recent.size(); }
size_t OVCall::waitingThrottledCount() { return throttle().waiting.size(); }

void OVCall::resetThrottleForTesting()
{
    Throttle& t = throttle();
    // Timers already set are not withdrawn; when they fire they find no waiting calls unless new
    // ones have been added.
    t.recent.clear();
    t.waiting.clear();
    if (t.pendingCheck) t.pendingCheck->cancel();
    t.pendingCheck.reset();
}
