#include "Source/connection/OVManagerStateConnection.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/ConsoleTopics.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVBenchmark.h"
#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVSecurity.h"

#include <algorithm>
#include <cstdio>

OVManagerStateConnection::OVManagerStateConnection()
    : OVServerStreamConnection(limitsWithMaxChunkBytes(kOVManagerStateMaxChunkBytes))
{
}

OVManagerStateConnection::~OVManagerStateConnection()
{
    fnd::Console::debugf("ManagerStateConnection dealloc %p", static_cast<void*>(this));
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
    if (socket()) return;
    userName_ = userName;
    doConnectToConnection(connection);
}

void OVManagerStateConnection::doConnectToConnection(const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    openStream(connection);
}

void OVManagerStateConnection::disconnect()
{
    fnd::Console::debugf("Disconnecting Manager State: %p", static_cast<void*>(this));
    closeStream();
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

void OVManagerStateConnection::streamResolutionFailed(const fnd::ErrorPtr&) { notifyDisconnected(); }

void OVManagerStateConnection::streamResolutionCancelled() { notifyDisconnected(); }

void OVManagerStateConnection::streamDidSecure()
{
    // Only now does the stream count as connected: a server that fails the pin check never
    // resets the reconnection delay.
    if (auto delegate = delegate_.lock()) delegate->connectionDidConnect(*this);
    writeRequest(requestForUserName(userName_));
}

void OVManagerStateConnection::streamTrustRefused()
{
    auto self = sharedAs<OVManagerStateConnection>();
    fnd::Console::log("Manager State - Couldn't verify server certificate! Disconnecting");
    // Closed at once, so that nothing more is read from this server; the delegate hears of it
    // on the next turn.
    disconnect();
    fnd::RunLoop::main().perform([self] { self->notifyDisconnected(); });
}

void OVManagerStateConnection::streamDidReceiveChunk(const fnd::Data& chunk) { receivedData(chunk); }

void OVManagerStateConnection::streamMalformed(const std::string& why)
{
    fnd::Console::logf("Manager State - malformed stream (%s)! Disconnecting", why.c_str());
    failAndNotify();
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

void OVManagerStateConnection::streamWillEndWithError(const fnd::ErrorPtr& error)
{
    // Retried while the server is out of reach: told once, and again when it changes.
    fnd::Console::logOnChange("Manager State", "Manager State - connection error: " +
                                                   (error ? error->localizedDescription() : std::string()));
}

void OVManagerStateConnection::streamDidEnd() { notifyDisconnected(); }
