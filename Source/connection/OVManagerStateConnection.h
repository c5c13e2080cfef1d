#pragma once
// One TLS connection to the manager-state stream of a media server. It resolves the record,
// connects, checks the server's certificate against the record's pin, and only then writes its
// single request "GET /managerState?..." (LF LF, no header lines). The answer is an endless
// chunked response: the head is skipped, each chunk is the next piece of one zlib stream for the
// life of this object, and a chunk of one space is a keep-alive. Each piece's inflated bytes go
// to the delegate.
//
// The delegate hears connectionDidConnect once the certificate has matched, just before the
// request leaves. It serves one connection attempt. Its end (resolution failure, refused or broken connection,
// certificate refused, a stream that breaks the limits, an inflate error) reaches the delegate
// once, as connectionDidDisconnect. `disconnect` ends it without telling the delegate.
//
// Main thread only.

#include "Platform/Foundation/Value.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVServerStreamConnection.h"

#include <zlib.h>

#include <cstddef>
#include <memory>
#include <string>

class OVManagerStateConnection;

class OVManagerStateConnectionDelegate {
public:
    virtual ~OVManagerStateConnectionDelegate() = default;
    virtual void connectionDidConnect(OVManagerStateConnection& connection) { (void)connection; }
    virtual void connectionDidDisconnect(OVManagerStateConnection& connection) { (void)connection; }
    // The inflated bytes of one chunk (possibly empty).
    virtual void connectionDidReceiveData(OVManagerStateConnection& connection, const fnd::Data& data)
    {
        (void)connection, (void)data;
    }
};

// Limits on what a server may send on this stream.
constexpr size_t kOVManagerStateMaxChunkBytes = 8 * 1024 * 1024;
constexpr size_t kOVManagerStateMaxPieceBytes = 16 * 1024 * 1024;  // one piece, inflated

class OVManagerStateConnection : public OVServerStreamConnection {
public:
    OVManagerStateConnection();
    ~OVManagerStateConnection() override;
    const char* className() const override { return "OVManagerStateConnection"; }

    // Nothing when a socket exists; otherwise keeps the user name and connects.
    void connectToConnectionConfiguration(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                          const std::string& userName);
    void doConnectToConnection(const std::shared_ptr<OVConnectionConfiguration>& connection);
    // Withdraws the resolution, detaches from the socket and closes it; the delegate is not told.
    void disconnect();

    std::shared_ptr<OVManagerStateConnectionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVManagerStateConnectionDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::string& userName() const { return userName_; }
    bool streamInitialized() const { return streamInitialized_; }

    // The request line for this user name, as written to the socket.
    static std::string requestForUserName(const std::string& userName);

    // One chunk: a keep-alive, or the next piece of the zlib stream.
    void receivedData(const fnd::Data& chunk);

protected:
    void streamResolutionFailed(const fnd::ErrorPtr& error) override;
    void streamResolutionCancelled() override;
    void streamDidSecure() override;
    void streamTrustRefused() override;
    void streamDidReceiveChunk(const fnd::Data& chunk) override;
    void streamMalformed(const std::string& why) override;
    void streamWillEndWithError(const fnd::ErrorPtr& error) override;
    void streamDidEnd() override;

private:
    // disconnect, then the delegate hears of the end (once in this object's life).
    void failAndNotify();
    void notifyDisconnected();

    std::string userName_;
    std::weak_ptr<OVManagerStateConnectionDelegate> delegate_;
    z_stream stream_{};
    bool streamInitialized_ = false;
    bool streamEnded_ = false;
    bool endReported_ = false;
};
