/*
 * Carries one stream from a connection record to its end: resolve, connect, check the certificate,
 * then feed the received bytes through the parser and hand each piece to a hook. Control moves by
 * callbacks, and closed_ ties them together: closeStream sets it, openStream clears it, and late
 * resolver answers or bytes are dropped while it is set. Handlers that call hooks first take a
 * strong reference to the stream, because a hook may release the last one held elsewhere.
 */
#include "Source/connection/OVServerStreamConnection.h"

#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVSecurity.h"

OVServerStreamConnection::OVServerStreamConnection(net::ChunkedStreamParser::Limits limits)
    : limits_(limits), parser_(limits)
{
}

OVServerStreamConnection::~OVServerStreamConnection()
{
    if (resolveHandle_) resolveHandle_->cancel();
    if (socket_) {
        socket_->detachDelegate();
        socket_->close();
    }
}

void OVServerStreamConnection::openStream(const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    // A new parser, so that a half-read chunk or a failure of the previous answer can't leak into
    // the next one.
    parser_ = net::ChunkedStreamParser(limits_);
    closed_ = false;
    connection_ = connection;
    // The field is emptied before cancel(), so code that runs during the cancel finds no
    // resolution under way.
    if (resolveHandle_) {
        auto handle = resolveHandle_;
        resolveHandle_ = nullptr;
        handle->cancel();
    }
    // The resolver's callbacks hold the stream weakly: a pending resolution doesn't keep it alive,
    // and an answer after its destruction does nothing.
    std::weak_ptr<OVServerStreamConnection> weak = sharedAs<OVServerStreamConnection>();
    resolveHandle_ = OVConnectionResolver::resolveConnection(
        connection, kOVConnectionResolverFlagRequireVerification,
        [weak](const std::shared_ptr<OVServerAddress>& address, bool) {
            if (auto self = weak.lock()) self->connectToAddress(address);
        },
        [weak](const fnd::ErrorPtr& error) {
            if (auto self = weak.lock()) {
                self->resolveHandle_ = nullptr;
                self->streamResolutionFailed(error);
            }
        },
        [weak](bool allCancelled) {
            // NO: this stream's own request was withdrawn (by closeStream); nothing to report.
            auto self = weak.lock();
            if (!self || !allCancelled) return;
            self->resolveHandle_ = nullptr;
            self->streamResolutionCancelled();
        });
}

void OVServerStreamConnection::connectToAddress(const std::shared_ptr<OVServerAddress>& address)
{
    auto self = sharedAs<OVServerStreamConnection>();
    resolveHandle_ = nullptr;
    // An answer that was already on its way when closeStream ran must not open a socket.
    if (closed_) return;
    // A missing address is reported as the end of the stream, not as a resolution failure.
    if (!address) return streamDidEnd();
    // Shares ownership with self but points at the delegate base, so no second owner of the same
    // object is created.
    std::shared_ptr<net::TlsSocketDelegate> socketDelegate(self, static_cast<net::TlsSocketDelegate*>(this));
    socket_ = net::TlsSocket::make(socketDelegate);
    // The range is tested before the narrowing cast, which would turn 65537 into port 1. On
    // failure the stream is closed first, because streamDidEnd promises that the socket is already
    // gone.
    if (address->port() <= 0 || address->port() > 65535 ||
        !socket_->connect(address->hostName(), uint16_t(address->port()))) {
        closeStream();
        streamDidEnd();
    }
}

void OVServerStreamConnection::closeStream()
{
    // Set before anything is torn down; this is also what stops the loop in receiveBytes when a
    // chunk's hook closes the stream. A second call finds both fields null and does nothing more.
    closed_ = true;
    if (resolveHandle_) {
        auto handle = resolveHandle_;
        resolveHandle_ = nullptr;
        handle->cancel();
    }
    if (socket_) {
        auto socket = socket_;
        socket_ = nullptr;
        // Detached before closing, so that the close can't come back as socketDidDisconnect and
        // report an end nobody should hear of.
        socket->detachDelegate();
        socket->close();
    }
}

void OVServerStreamConnection::writeRequest(const std::string& request)
{
    if (socket_) socket_->write(request);
}

bool OVServerStreamConnection::serverTrusted(net::TlsSocket& socket) const
{
    sec::ServerTrustPtr trust = socket.peerTrust();
    // Without a peer trust or a record there is nothing to compare, which counts as a refusal.
    return trust && connection_ && OVSecurity::checkServerTrust(*trust, *connection_);
}

void OVServerStreamConnection::socketDidConnect(net::TlsSocket&, const std::string&, uint16_t)
{
    auto self = sharedAs<OVServerStreamConnection>();
    // The request (which may name the user and the device) waits for the pin check: a server
    // that fails it never hears anything.
    streamDidConnect();
}

void OVServerStreamConnection::socketDidSecure(net::TlsSocket& socket)
{
    auto self = sharedAs<OVServerStreamConnection>();
    if (serverTrusted(socket))
        streamDidSecure();
    else
        streamTrustRefused();
}

void OVServerStreamConnection::socketDidReadData(net::TlsSocket&, const fnd::Data& data) { receiveBytes(data); }

void OVServerStreamConnection::receiveBytes(const fnd::Data& bytes)
{
    auto self = sharedAs<OVServerStreamConnection>();
    if (closed_) return;
    parser_.append(bytes);
    fnd::Data chunk;
    // One read may complete several chunks or none, so the parser is drained until it asks for
    // more.
    for (;;) {
        switch (parser_.next(chunk)) {
        case net::ChunkedStreamParser::Status::Chunk:
            streamDidReceiveChunk(chunk);
            // The hook may have closed the stream; chunks still in the buffer are then not
            // delivered.
            if (closed_) return;
            continue;
        case net::ChunkedStreamParser::Status::Failed:
            streamMalformed(parser_.failure());
            return;
        case net::ChunkedStreamParser::Status::NeedMore:
        case net::ChunkedStreamParser::Status::Finished:
            // Finished reports nothing here: the end is told only once the socket disconnects.
            return;
        }
    }
}

void OVServerStreamConnection::socketWillDisconnect(net::TlsSocket&, const fnd::ErrorPtr& error)
{
    auto self = sharedAs<OVServerStreamConnection>();
    streamWillEndWithError(error);
}

void OVServerStreamConnection::socketDidDisconnect(net::TlsSocket&)
{
    auto self = sharedAs<OVServerStreamConnection>();
    // Closed before the hook runs, so that a subclass may call openStream from streamDidEnd; the
    // other way round, this would cancel the new resolution.
    closeStream();
    streamDidEnd();
}
