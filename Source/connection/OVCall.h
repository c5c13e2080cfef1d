#pragma once
// One HTTPS request to a media server from start to end: the connection resolver finds the
// record's address, the request goes out with a 30 s time-out, a "Loading" veil shows when it
// takes longer than 2 s, the pinned certificate answers the TLS challenge, the body is collected,
// post-processed on the shared background queue and delivered on the main thread. A failure on
// an address that was not verified is retried once on a verified one. Calls flagged throttled
// wait while the user scrolls. Created, executed and cancelled on the main thread.
//
// A call keeps itself alive while it works; callers hold only the handle, which refers to it
// weakly.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Network/Connection.h"
#include "Source/connection/OVCallHandle.h"
#include "Source/connection/OVCallResponse.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServerAddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class OVConnectionResolverHandle;
class OVVeil;

// Call flags, passed through every layer unchanged.
constexpr int64_t kOVCallFlagSilent = 1;          // no "Loading" veil, no generic error alert
constexpr int64_t kOVCallFlagNoResolveVeil = 2;   // no veil while the address is resolved (retries too)
constexpr int64_t kOVCallFlagThrottled = 4;       // while the user scrolls, at most one such start per 2 s
// The program's own call, made with no one waiting on it (the downloads' passes): a certificate the user
// refused for its server is refused for it without asking again.
constexpr int64_t kOVCallFlagBackground = 8;

using OVCallResponseBlock = std::function<void(const std::shared_ptr<OVCallResponse>& response)>;
// `handled` is never null; setting it to true keeps the generic alert away.
using OVCallErrorBlock = std::function<void(const fnd::ErrorPtr& error, bool* handled)>;
// true when the user asked for the cancellation (the veil's button, a refused certificate).
using OVCallCancelBlock = std::function<void(bool userInitiated)>;

// The generic alert for an error nobody handled.
constexpr const char* kOVCallErrorAlertTitle = "Error";
constexpr const char* kOVCallErrorAlertButton = "Continue";
constexpr const char* kOVCallLoadingVeilLabel = "Loading";

// Seconds: the request's time-out and the call's own, and the veil's delay.
constexpr double kOVCallTimeout = 30.0;
constexpr double kOVCallVeilDelay = 2.0;
// Bodies longer than this end the call with an error instead of filling memory.
constexpr size_t kOVCallMaximumBodyLength = 64u * 1024u * 1024u;
// Answers up to this size are decoded on the main thread, longer ones on a worker.
constexpr size_t kOVCallInlineDecodeLimit = 64u * 1024u;
// The URL domain's code for a body over that limit.
constexpr int64_t kOVURLErrorDataLengthExceedsMaximum = -1103;

// Takes a call's body piece by piece while it arrives, in place of the call holding it whole, and gives back
// at the end the text the call reads as its answer. Its entries are called on the main thread.
class OVCallBodyReader {
public:
    using Finished = std::function<void(std::optional<fnd::Data> text, std::string reason)>;
    virtual ~OVCallBodyReader() = default;
    // A response head arrived: the body starts afresh (the answer of a retry too).
    virtual void begin() = 0;
    virtual void append(const fnd::Data& piece) = 0;
    // The body is complete. `done` runs once, on any thread but the main one: with the text to read as the
    // answer, or without one and the reason the body could not be read.
    virtual void finish(Finished done) = 0;
};

class OVCall : public fnd::Object, public net::ConnectionDelegate {
public:
    // Empty response and cancel blocks are replaced by ones that do nothing. The error block is
    // kept wrapped: the wrapper starts with handled = false, calls the given block (if any), and
    // when the error is still unhandled and the call is not silent shows the alert "Error" with
    // the error's description and the button "Continue" (nothing for an error without one).
    OVCall(std::shared_ptr<OVConnectionConfiguration> connection, std::string path, OVCallResponseBlock response,
           OVCallErrorBlock error, OVCallCancelBlock cancel, bool post, fnd::Data postData, std::string postMimeType,
           int64_t flags);
    ~OVCall() override;
    const char* className() const override { return "OVCall"; }

    // The JSON method call: "method", "params" (null without arguments) and "clientInfo" (null
    // without) POSTed to "/json-1.0". Returns nullptr when the request cannot be written as
    // JSON; the error 9 has then gone to the error path already.
    static std::shared_ptr<OVCallHandle> executeJSONCall(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                                         const std::string& methodName, const fnd::Value& arguments,
                                                         const fnd::Value& clientInfo, OVCallResponseBlock response,
                                                         OVCallErrorBlock error, OVCallCancelBlock cancel,
                                                         int64_t flags,
                                                         std::shared_ptr<OVCallBodyReader> bodyReader = nullptr);
    // The client information of every call: "version", "clientId", "deviceName", and the
    // record's "userName", "password" (the hash) and "verification" (the identity proof), each
    // null when there is none.
    static fnd::Value clientInfoForConnection(const std::shared_ptr<OVConnectionConfiguration>& connection);

    // Returns the call's new handle. Unless cancelled or held back by the throttle, resolves the
    // record's address (showing the resolver's veil unless flag 2) and sends the request.
    std::shared_ptr<OVCallHandle> execute();
    // Whether the call may start now; a throttled call held back waits for the scrolling to end.
    bool checkThrottledExecuteWithHandle(const std::shared_ptr<OVCallHandle>& handle);
    // Executes the throttled calls that wait.
    static void checkThrottledScheduled();
    // Sends the request to the address.
    void resolvedAddress(const std::shared_ptr<OVServerAddress>& address, bool verified);

    // The URL connection's delegate entries (through a proxy that frees the call on the main
    // thread).
    bool canAuthenticateAgainstProtectionSpace(net::Connection& connection, const net::ProtectionSpace& space) override;
    void didReceiveAuthenticationChallenge(net::Connection& connection,
                                           std::shared_ptr<net::AuthenticationChallenge> challenge) override;
    void didReceiveResponse(net::Connection& connection, const net::Response& response) override;
    void didReceiveData(net::Connection& connection, const fnd::Data& data) override;
    void didFinishLoading(net::Connection& connection) override;
    void didFailWithError(net::Connection& connection, const fnd::ErrorPtr& error) override;
    // The call's own time-out of this URL connection: fails it with "Connection Timeout" (1).
    void connectionTimedOut(const std::shared_ptr<net::Connection>& urlConnection);
    // The one retry: after a verified address the error goes to the error path; otherwise the
    // record is resolved again with verification required and the request sent once more.
    void retryConnection(const fnd::ErrorPtr& error);

    // Only the first cancellation acts. While resolving, the resolver request is withdrawn (it
    // reports the cancellation, not user-initiated); otherwise the request is stopped and the
    // cancel block gets `userInitiated`. No block runs afterwards.
    void cancel(bool userInitiated);
    // False (and nothing happens) once the call has started; otherwise cancel(false) and true.
    bool cancelIfNotInProgress();

    // Runs on the shared background queue once the body is complete; true lets the response
    // be delivered, false means an error or a retry has been arranged instead.
    virtual bool postProcessResponse();

    // Before execute(): the body goes to the reader as it arrives (still counted against the
    // maximum length), and what the reader gives back at the end is read as the answer.
    void setBodyReader(std::shared_ptr<OVCallBodyReader> reader) { bodyReader_ = std::move(reader); }
    const std::shared_ptr<OVCallBodyReader>& bodyReader() const { return bodyReader_; }
    // Why the body reader could not read the body; nullopt when it could (or there is none).
    const std::optional<std::string>& bodyUnreadable() const { return bodyUnreadable_; }

    const std::shared_ptr<OVConnectionConfiguration>& connection() const { return connection_; }
    const std::string& path() const { return path_; }
    bool post() const { return post_; }
    const fnd::Data& postData() const { return postData_; }
    const std::string& postMimeType() const { return postMimeType_; }
    int64_t flags() const { return flags_; }
    const std::shared_ptr<OVCallResponse>& response() const { return response_; }
    bool started() const { return started_; }
    bool cancelled() const { return cancelled_; }
    // A response or an error has been delivered.
    bool finished() const { return finished_; }
    bool verified() const { return verified_; }
    const std::shared_ptr<OVServerAddress>& resolvedServerAddress() const { return resolvedServerAddress_; }
    // The "Loading" veil of the request under way (not for silent calls).
    const std::shared_ptr<OVVeil>& veil() const { return veil_; }
    const std::shared_ptr<net::Connection>& urlConnection() const { return urlConnection_; }

    // Throttle state (tests).
    static size_t recentThrottledCount();
    static size_t waitingThrottledCount();
    static void resetThrottleForTesting();

    // The error path: the wrapped error block, once; nothing after a cancellation. Main thread.
    void reportError(const fnd::ErrorPtr& error);

protected:
    // Runs `block` on the main thread (also while the user scrolls) unless the call has been
    // cancelled by then.
    void performOnMainUnlessCancelled(std::function<void(OVCall&)> block);

private:
    void resolve(int64_t resolverFlags);
    // The cancel block, once.
    void reportCancel(bool userInitiated);
    void armTimeout();
    void withdrawTimeout();
    void dropVeil();
    void dropUrlConnection();
    void bodyTooLong();

    std::shared_ptr<OVConnectionConfiguration> connection_;
    std::string path_;
    bool post_ = false;
    fnd::Data postData_;
    std::string postMimeType_;
    int64_t flags_ = 0;
    OVCallResponseBlock responseBlock_;
    std::function<void(const fnd::ErrorPtr&)> errorBlock_;
    OVCallCancelBlock cancelBlock_;

    std::shared_ptr<OVCallResponse> response_;
    bool started_ = false;
    bool cancelled_ = false;
    bool verified_ = false;
    std::shared_ptr<OVConnectionResolverHandle> resolverHandle_;
    std::shared_ptr<OVServerAddress> resolvedServerAddress_;
    std::shared_ptr<net::Connection> urlConnection_;
    double urlConnectionStartedAt_ = 0;  // host time the URL connection was made
    std::shared_ptr<fnd::PerformHandle> timeout_;
    std::shared_ptr<OVVeil> veil_;
    bool finished_ = false;        // a response or an error has been delivered
    bool resolving_ = false;
    bool cancelReported_ = false;
    std::shared_ptr<OVCallBodyReader> bodyReader_;
    size_t bodyLength_ = 0;  // the bytes handed to the body reader
    std::optional<std::string> bodyUnreadable_;
};
