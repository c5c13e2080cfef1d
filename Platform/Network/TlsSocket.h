#pragma once
// A TLS client stream socket whose events arrive on a run loop (the main one by default):
// connect without time-out, TLS started at once with chain validation off, then connected,
// secured (the peer trust is available from then on), data read (whatever arrived, no framing,
// at most kMaxReadPiece bytes a time), will-disconnect(error) when the connection ends with an
// error, and disconnected. Reading waits while a piece read waits for the run loop, so a peer
// that sends without pause is held back by TCP: memory stays bounded and the delegate sees each
// piece (and may close) before more is read. A closed socket stops reading at once. Writes are
// queued without time-out; bytes written before "secured" leave only after the secured callback
// has returned with the socket still open, so that a pin check there can stop them. A close
// after that still sends what was written before it (a goodbye message), for at most
// kCloseFlushSeconds, and only then ends the connection; releasing the socket does not cut that
// short.
//
// The socket holds its delegate weakly. Each socket has one worker thread that does all its
// TLS work; the caller's thread never blocks.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Security/ServerTrust.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace net {

class TlsSocket;

class TlsSocketDelegate {
public:
    virtual ~TlsSocketDelegate() = default;
    virtual void socketDidConnect(TlsSocket& socket, const std::string& host, uint16_t port);
    virtual void socketDidSecure(TlsSocket& socket);
    virtual void socketDidReadData(TlsSocket& socket, const fnd::Data& data);
    // Only when the connection ends with an error (refused, reset, TLS failure ...); a peer that
    // closes gives socketDidDisconnect alone.
    virtual void socketWillDisconnect(TlsSocket& socket, const fnd::ErrorPtr& error);
    virtual void socketDidDisconnect(TlsSocket& socket);
};

class TlsSocket : public std::enable_shared_from_this<TlsSocket> {
public:
    static constexpr size_t kMaxReadPiece = 256 * 1024;
    // The longest a close waits for the queued bytes to leave and the peer to take them.
    static constexpr double kCloseFlushSeconds = 2;

    static std::shared_ptr<TlsSocket> make(std::shared_ptr<TlsSocketDelegate> delegate,
                                           fnd::RunLoop& loop = fnd::RunLoop::main(),
                                           fnd::Modes modes = {fnd::kDefaultRunLoopMode});
    // Closes the connection without any event.
    ~TlsSocket();

    // Starts connecting; false when this socket was connected before (a socket serves once).
    bool connect(const std::string& host, uint16_t port);
    // Queued; sent in order once secured (see above). Ignored after close.
    void write(fnd::Data bytes);
    void write(const std::string& text);

    void setDelegate(std::shared_ptr<TlsSocketDelegate> delegate);
    // No event reaches the delegate afterwards.
    void detachDelegate() { setDelegate(nullptr); }
    // Ends the connection (after sending what is queued, see above); the delegate (unless
    // detached) hears socketDidDisconnect on a later turn, and nothing else.
    void close();

    // The certificates the server presented; null before "secured".
    sec::ServerTrustPtr peerTrust() const;
    bool isConnected() const;  // TCP up and not closed
    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }

    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    struct State;

private:
    TlsSocket(std::shared_ptr<TlsSocketDelegate> delegate, fnd::RunLoop& loop, fnd::Modes modes);
    void post(std::function<void(TlsSocketDelegate&, TlsSocket&)> call);
    void postDidDisconnect();
    static void work(std::shared_ptr<State> state, std::weak_ptr<TlsSocket> socket, std::string host, uint16_t port);

    fnd::RunLoop& loop_;
    const fnd::Modes modes_;
    mutable std::mutex mutex_;
    std::weak_ptr<TlsSocketDelegate> delegate_;
    std::string host_;
    uint16_t port_ = 0;
    std::shared_ptr<State> state_;
};

}  // namespace net
