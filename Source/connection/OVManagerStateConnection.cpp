#include "Source/connection/OVManagerStateConnection.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVBenchmark.h"
#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVSecurity.h"

#include <algorithm>
#include <cstdio>

namespace {

net::ChunkedStreamParser::Limits streamLimits()
{
    net::ChunkedStreamParser::Limits limits;
    limits.maxChunkBytes = kOVManagerStateMaxChunkBytes;
    return limits;
}

}  // namespace

OVManagerStateConnection::OVManagerStateConnection() : parser_(streamLimits()) {}

OVManagerStateConnection::~OVManagerStateConnection()
{
    fnd::Console::logf("ManagerStateConnection dealloc %p", static_cast<void*>(this));
    if (resolveHandle_) resolveHandle_->cancel();
    if (socket_) {
        socket_->detachDelegate();
        socket_->close();
    }
    if (streamInitialized_) inflateEnd(&stream_);
}

std::string OVManagerStateConnection::requestForUserName(const std::string& userName)
{
    char version[64];
    std::snprintf(version, sizeof version, "%.16g", OVAppInfo::instance()->currentVersion());
    // The values are escaped as query components: a user or device name holding "&", "=", "?"
    // or "/" must not add or change parameters of the request.
    return "GET /managerState?version=" + ovEscapeQueryValue(version) + "&userName=" + ovEscapeQueryValue(userName) +
           "&deviceName=" + ovEscapeQueryValue(OVAppInfo::instance()->deviceName()) + " HTTP/1.1\n\n";
}

void OVManagerStateConnection::connectToConnectionConfiguration(
    const std::shared_ptr<OVConnectionConfiguration>& connection, const std::string& userName)
{
    if (socket_) return;
    userName_ = userName;
    doConnectToConnection(connection);
}

void OVManagerStateConnection::doConnectToConnection(const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    parser_ = net::ChunkedStreamParser(streamLimits());
    connection_ = connection;
    if (resolveHandle_) resolveHandle_->cancel();
    std::weak_ptr<OVManagerStateConnection> weak = sharedAs<OVManagerStateConnection>();
    resolveHandle_ = OVConnectionResolver::resolveConnection(
        connection, kOVConnectionResolverFlagRequireVerification,
        [weak](const std::shared_ptr<OVServerAddress>& address, bool) {
            if (auto self = weak.lock()) self->connectToAddress(address);
        },
        [weak](const fnd::ErrorPtr&) {
            if (auto self = weak.lock()) {
                self->resolveHandle_ = nullptr;
                self->notifyDisconnected();
            }
        },
        [weak](bool allCancelled) {
            // NO: this request was withdrawn (by disconnect); nothing to report.
            auto self = weak.lock();
            if (!self || !allCancelled) return;
            self->resolveHandle_ = nullptr;
            self->notifyDisconnected();
        });
}

void OVManagerStateConnection::connectToAddress(const std::shared_ptr<OVServerAddress>& address)
{
    auto self = sharedAs<OVManagerStateConnection>();
    resolveHandle_ = nullptr;
    if (!address) return notifyDisconnected();
    std::shared_ptr<net::TlsSocketDelegate> socketDelegate(self, static_cast<net::TlsSocketDelegate*>(this));
    socket_ = net::TlsSocket::make(socketDelegate);
    if (address->port() <= 0 || address->port() > 65535 ||
        !socket_->connect(address->hostName(), uint16_t(address->port())))
        failAndNotify();
}

void OVManagerStateConnection::disconnect()
{
    fnd::Console::logf("Disconnecting Manager State: %p", static_cast<void*>(this));
    if (resolveHandle_) {
        auto handle = resolveHandle_;
        resolveHandle_ = nullptr;
        handle->cancel();
    }
    if (socket_) {
        auto socket = socket_;
        socket_ = nullptr;
        socket->detachDelegate();
        socket->close();
    }
}

void OVManagerStateConnection::notifyDisconnected()
{
    // One end per connection: a socket that fails tells of it twice (the error, then the
    // disconnection), and each notice would otherwise lengthen the reconnection delay again.
    if (endReported_) return;
    endReported_ = true;
    if (auto delegate = delegate_.lock()) delegate->connectionDidDisconnect(*this);
}

void OVManagerStateConnection::failAndNotify()
{
    auto self = sharedAs<OVManagerStateConnection>();
    disconnect();
    notifyDisconnected();
}

void OVManagerStateConnection::socketDidConnect(net::TlsSocket&, const std::string&, uint16_t)
{
    // Nothing yet: the stream counts as connected, and the request (which names the user and
    // the device) leaves, only once the certificate has matched the pin (socketDidSecure).
    // A server that fails the check thus never resets the reconnection delay either.
}

void OVManagerStateConnection::socketDidSecure(net::TlsSocket& socket)
{
    auto self = sharedAs<OVManagerStateConnection>();
    sec::ServerTrustPtr trust = socket.peerTrust();
    if (!trust || !connection_ || !OVSecurity::checkServerTrust(*trust, *connection_)) {
        fnd::Console::log("Manager State - Couldn't verify server certificate! Disconnecting");
        // Closed at once, so that nothing more is read from this server; the delegate hears of
        // it on the next turn.
        disconnect();
        fnd::RunLoop::main().perform([self] { self->notifyDisconnected(); });
        return;
    }
    if (auto delegate = delegate_.lock()) delegate->connectionDidConnect(*this);
    if (socket_) socket_->write(requestForUserName(userName_));
}

void OVManagerStateConnection::socketDidReadData(net::TlsSocket&, const fnd::Data& data)
{
    receiveBytes(data);
}

void OVManagerStateConnection::receiveBytes(const fnd::Data& bytes)
{
    auto self = sharedAs<OVManagerStateConnection>();
    if (endReported_) return;
    parser_.append(bytes);
    fnd::Data chunk;
    for (;;) {
        switch (parser_.next(chunk)) {
        case net::ChunkedStreamParser::Status::Chunk:
            receivedData(chunk);
            if (endReported_) return;
            continue;
        case net::ChunkedStreamParser::Status::Failed:
            fnd::Console::logf("Manager State - malformed stream (%s)! Disconnecting", parser_.failure().c_str());
            failAndNotify();
            return;
        case net::ChunkedStreamParser::Status::NeedMore:
        case net::ChunkedStreamParser::Status::Finished:
            return;
        }
    }
}

void OVManagerStateConnection::receivedData(const fnd::Data& chunk)
{
    auto self = sharedAs<OVManagerStateConnection>();
    if (chunk.size() == 1 && chunk[0] == ' ') return;  // keep-alive

    fnd::Data output;
    bool failed = false;
    bool tooLarge = false;
    if (!streamEnded_) {
        if (!streamInitialized_) {
            stream_ = z_stream{};
            // 32 + 15: a zlib or gzip header is recognised; 32 KiB window.
            if (inflateInit2(&stream_, 47) != Z_OK) {
                failAndNotify();
                return;
            }
            streamInitialized_ = true;
        }
        stream_.next_in = const_cast<Bytef*>(chunk.data());
        stream_.avail_in = uInt(chunk.size());
        size_t produced = 0;
        for (;;) {
            if (produced == output.size()) {
                if (output.size() >= kOVManagerStateMaxPieceBytes) {
                    tooLarge = true;
                    break;
                }
                output.resize(std::min(kOVManagerStateMaxPieceBytes,
                                       std::max<size_t>(output.size() + output.size() / 2, output.size() + 4096)));
            }
            stream_.next_out = output.data() + produced;
            stream_.avail_out = uInt(output.size() - produced);
            const int status = inflate(&stream_, Z_SYNC_FLUSH);
            produced = output.size() - stream_.avail_out;
            if (status == Z_STREAM_END) {
                streamEnded_ = true;
                break;
            }
            if (status == Z_BUF_ERROR) break;  // no progress possible: this piece is used up
            if (status != Z_OK) {
                failed = true;
                break;
            }
            if (stream_.avail_in == 0 && stream_.avail_out > 0) break;
        }
        output.resize(produced);
    }
    if (tooLarge) {
        fnd::Console::logf("Manager State - a piece inflates to more than %zu bytes! Disconnecting",
                           kOVManagerStateMaxPieceBytes);
        failAndNotify();
        return;
    }
    if (auto delegate = delegate_.lock()) delegate->connectionDidReceiveData(*this, output);
    if (failed && !endReported_) {
        fnd::Console::log("Manager State - inflate error! Disconnecting");
        failAndNotify();
    }
}

void OVManagerStateConnection::socketWillDisconnect(net::TlsSocket&, const fnd::ErrorPtr& error)
{
    fnd::Console::logf("Manager State - connection error: %s", error ? error->localizedDescription().c_str() : "");
}

void OVManagerStateConnection::socketDidDisconnect(net::TlsSocket&)
{
    auto self = sharedAs<OVManagerStateConnection>();
    if (socket_) {
        auto socket = socket_;
        socket_ = nullptr;
        socket->detachDelegate();
        socket->close();
    }
    notifyDisconnected();
}
