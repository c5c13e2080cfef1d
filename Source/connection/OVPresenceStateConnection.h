#pragma once
// One TLS connection to the presence stream of a media server: after the pin check the client
// sends "GET /presence HTTP/1.1" (LF LF, no header lines), and the server answers with an
// endless chunked response of one-space chunks. The first such heartbeat means the server is
// present; the end of the connection after it means it is gone.
//
// Reports, to a weakly held delegate:
// - connectionSucceeded once the certificate matched and the request has been written;
// - connectionChangedRemotePresenceTo YES at the first heartbeat (later ones are ignored);
// - connectionChangedRemotePresenceTo NO when the connection ends after a heartbeat;
// - connectionFailed with the resolver's error, code 0 when the whole resolution was
//   cancelled, or code 12 for a refused certificate, malformed data, or an end before any
//   heartbeat ("Unknown error"). A chunk other than a single space leaves the connection
//   open (its owner closes it); a stream that breaks the chunked framing is closed.
// One end per connection: after a failure or a loss nothing more is reported for it, and
// `disconnect` reports nothing.
//
// Main thread only.

#include "Platform/Foundation/Error.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServerStreamConnection.h"

#include <cstddef>
#include <memory>
#include <string>

class OVServerPresenceDelegate {
public:
    virtual ~OVServerPresenceDelegate() = default;
    virtual void connectionSucceeded(const std::shared_ptr<OVConnectionConfiguration>& connection) = 0;
    virtual void connectionFailed(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                  const fnd::ErrorPtr& error) = 0;
    virtual void connectionChangedRemotePresenceTo(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                                   bool present) = 0;
};

// The request written once the certificate has matched.
constexpr const char* kOVPresenceRequest = "GET /presence HTTP/1.1\n\n";
// Heartbeats are one byte; a larger announced chunk is malformed and is not waited for.
constexpr size_t kOVPresenceMaxChunkBytes = 4096;

class OVPresenceStateConnection : public OVServerStreamConnection {
public:
    OVPresenceStateConnection();
    const char* className() const override { return "OVPresenceStateConnection"; }

    void connect(const std::shared_ptr<OVConnectionConfiguration>& connection);
    void disconnect();

    std::shared_ptr<OVServerPresenceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVServerPresenceDelegate> delegate) { delegate_ = std::move(delegate); }

    bool presenceReported() const { return presenceReported_; }

protected:
    void streamResolutionFailed(const fnd::ErrorPtr& error) override;
    void streamResolutionCancelled() override;
    void streamDidConnect() override;
    void streamDidSecure() override;
    void streamTrustRefused() override;
    void streamDidReceiveChunk(const fnd::Data& chunk) override;
    void streamMalformed(const std::string& why) override;
    void streamWillEndWithError(const fnd::ErrorPtr& error) override;
    void streamDidEnd() override;

private:
    void reportFailure(const fnd::ErrorPtr& error);

    std::weak_ptr<OVServerPresenceDelegate> delegate_;
    bool presenceReported_ = false;
    bool endReported_ = false;
    // A refused certificate is reported on the next turn, unless disconnect comes first.
    bool trustFailurePending_ = false;
};
