#pragma once
// What the long-lived TLS streams of a media server have in common (the manager-state stream,
// the presence stream): the connection record is resolved with verification required, a TLS
// connection is made to the address without time-outs, the server's certificate is checked
// against the record's pin, and only then may the one request leave. The answer is an endless
// chunked response, cut into chunks as the bytes arrive (with the parser's caps on head, size
// lines and chunk sizes).
//
// Subclasses decide what each event means for their delegate through the hooks below. Once
// closeStream() has run, the socket is detached: no hook is called for it any more.
//
// Main thread only.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Network/ChunkedStreamParser.h"
#include "Platform/Network/TlsSocket.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionResolverHandle.h"
#include "Source/connection/OVServerAddress.h"

#include <cstdint>
#include <memory>
#include <string>

class OVServerStreamConnection : public fnd::Object, public net::TlsSocketDelegate {
public:
    ~OVServerStreamConnection() override;

    const std::shared_ptr<net::TlsSocket>& socket() const { return socket_; }
    const std::shared_ptr<OVConnectionResolverHandle>& resolveHandle() const { return resolveHandle_; }
    const std::shared_ptr<OVConnectionConfiguration>& connection() const { return connection_; }
    bool parsedHeaders() const { return parser_.headSkipped(); }

    // What the socket read: appended to the buffer and cut into chunks. Public so that a
    // stream's bytes can be replayed without a socket.
    void receiveBytes(const fnd::Data& bytes);

    // Socket events.
    void socketDidConnect(net::TlsSocket& socket, const std::string& host, uint16_t port) override;
    void socketDidSecure(net::TlsSocket& socket) override;
    void socketDidReadData(net::TlsSocket& socket, const fnd::Data& data) override;
    void socketWillDisconnect(net::TlsSocket& socket, const fnd::ErrorPtr& error) override;
    void socketDidDisconnect(net::TlsSocket& socket) override;

protected:
    explicit OVServerStreamConnection(net::ChunkedStreamParser::Limits limits);
    // The parser's limits as they stand, but for the size of one chunk.
    static net::ChunkedStreamParser::Limits limitsWithMaxChunkBytes(size_t maxChunkBytes)
    {
        net::ChunkedStreamParser::Limits limits;
        limits.maxChunkBytes = maxChunkBytes;
        return limits;
    }

    // Starts afresh on the record: a new parser, then the resolution (a resolution under way
    // is withdrawn first).
    void openStream(const std::shared_ptr<OVConnectionConfiguration>& connection);
    // Withdraws the resolution, detaches from the socket, closes and drops it. Nothing is
    // reported, and bytes replayed afterwards are ignored.
    void closeStream();
    // Queued on the socket (nothing without one).
    void writeRequest(const std::string& request);
    // Whether the socket's peer trust passes the pin check for the record.
    bool serverTrusted(net::TlsSocket& socket) const;

    // --- hooks ---
    // The resolver failed (its error, possibly null).
    virtual void streamResolutionFailed(const fnd::ErrorPtr& error) = 0;
    // The whole resolution was cancelled (not only this stream's request).
    virtual void streamResolutionCancelled() = 0;
    // TCP is up; TLS is being negotiated.
    virtual void streamDidConnect() {}
    // TLS is up and the certificate matched the pin: the place to write the request.
    virtual void streamDidSecure() = 0;
    // TLS is up and the certificate did not match (or none came). The socket is still open.
    virtual void streamTrustRefused() = 0;
    // One chunk of the answer.
    virtual void streamDidReceiveChunk(const fnd::Data& chunk) = 0;
    // The answer broke the chunked framing or a cap; nothing more is parsed. Not closed yet.
    virtual void streamMalformed(const std::string& why) = 0;
    // The connection ended with an error (the end itself follows as streamDidEnd).
    virtual void streamWillEndWithError(const fnd::ErrorPtr& error) { (void)error; }
    // The connection ended (refused, reset, closed by the server) or could not be started.
    // The socket is closed and dropped already.
    virtual void streamDidEnd() = 0;

private:
    void connectToAddress(const std::shared_ptr<OVServerAddress>& address);

    const net::ChunkedStreamParser::Limits limits_;
    net::ChunkedStreamParser parser_;
    std::shared_ptr<net::TlsSocket> socket_;
    std::shared_ptr<OVConnectionResolverHandle> resolveHandle_;
    std::shared_ptr<OVConnectionConfiguration> connection_;
    bool closed_ = false;
};
