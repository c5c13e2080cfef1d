/*
 * Runs one WebSocket connection on a detached worker thread and hands its events to a run loop.
 * The caller's methods only change the shared State under its mutex and wake the worker, which
 * does the connecting, sending and receiving in work(). Results travel back as closures: post()
 * queues them on the loop, where the delegate is looked up and called. The worker owns State
 * jointly with the client but holds the client weakly, so the client can be destroyed at any
 * moment and the worker then ends without an event. The order is open(), then sends, then close();
 * sends outside the open phase are dropped.
 */
#include "Platform/Network/WebSocketClient.h"

#include "Platform/Network/HttpErrors.h"
#include "Platform/Network/HttpTransport.h"
#include "Platform/Network/WakeEvent.h"

#include <Poco/Buffer.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/URI.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <thread>

namespace net {

// --- delegate defaults -------------------------------------------------------------------------

void WebSocketDelegate::webSocketDidOpen(WebSocketClient&) {}
void WebSocketDelegate::webSocketDidReceiveMessage(WebSocketClient&, const fnd::Data&, bool) {}
void WebSocketDelegate::webSocketDidFail(WebSocketClient&, const fnd::ErrorPtr&) {}
void WebSocketDelegate::webSocketDidClose(WebSocketClient&, int, const std::string&, bool) {}

// --- shared state --------------------------------------------------------------------------------

struct WebSocketClient::State : detail::WakeEvent {
    // One whole outgoing message; flags carries the opcode and the final-fragment bit, as
    // sendFrame() expects them.
    struct Frame {
        int flags;
        std::string payload;
    };

    // Guards every field below. The worker releases it before network calls, so callers don't wait
    // for the peer.
    std::mutex mutex;
    ReadyState readyState = ReadyState::Connecting;
    // Set by the first open() and not cleared, so a client gets one worker at most.
    bool started = false;
    bool abandoned = false;  // destroyed, or closed before it opened: end quietly
    // Filled by enqueue() and emptied in one swap by the worker, which keeps the sending order.
    std::deque<Frame> out;
    size_t buffered = 0;  // payload bytes queued or being written
    // Set by the first close(). From then on nothing more is queued, and messages still waiting on
    // the run loop are withheld.
    bool closeRequested = false;
    int closeCode = kNormalClosure;
    std::string closeReason;
    // The worker's socket while another thread may shut it down, else -1. It must go back to -1
    // before the socket is closed: the system can reuse the number, and a late shutdown() would
    // then hit a stranger's descriptor.
    int fd = -1;
};

namespace {

// Thrown in the frame loop once the client is abandoned; its handler ends the work with no event.
struct SocketEnd {};

// Our close frame went unanswered.
struct Unanswered {
    // The code and reason we sent ourselves, reported back with clean false.
    int code;
    std::string reason;
};

}  // namespace

// --- WebSocketClient -----------------------------------------------------------------------------

std::shared_ptr<WebSocketClient> WebSocketClient::make(std::string url, std::shared_ptr<WebSocketDelegate> delegate,
                                                       fnd::RunLoop& loop, fnd::Modes modes)
{
    // The constructor is private, so make_shared can't reach it. The client has to live in a
    // shared_ptr because open() and post() rely on weak_from_this().
    return std::shared_ptr<WebSocketClient>(new WebSocketClient(std::move(url), std::move(delegate), loop, std::move(modes)));
}

// An empty mode list is replaced by the common modes, so events always have a mode to be delivered
// in.
WebSocketClient::WebSocketClient(std::string url, std::shared_ptr<WebSocketDelegate> delegate, fnd::RunLoop& loop,
                                 fnd::Modes modes)
    : url_(std::move(url)), loop_(loop), modes_(modes.empty() ? fnd::Modes{fnd::kCommonRunLoopModes} : std::move(modes)),
      delegate_(delegate), state_(std::make_shared<State>())
{
}

// Doesn't join the worker. Shutting the socket down breaks a blocking network call and wake() ends
// a poll(); the worker then finds abandoned set and leaves, using its own reference to State.
WebSocketClient::~WebSocketClient()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->abandoned = true;
    state_->readyState = ReadyState::Closed;
    if (state_->fd >= 0) ::shutdown(state_->fd, SHUT_RDWR);
    state_->wake();
}

void WebSocketClient::open()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // A close() before open() has set abandoned, so such a client never starts a worker.
        if (state_->started || state_->abandoned) return;
        state_->started = true;
    }
    detail::initialiseNetworking();
    auto scope = std::make_shared<detail::WorkerScope>();
    std::thread([state = state_, weak = weak_from_this(), url = url_, scope]() mutable {
        // Everything work() owns, the socket included, is gone when it returns; only then is scope
        // released.
        work(std::move(state), std::move(weak), url);
        scope.reset();
    }).detach();
}

// Copies the bytes, so the caller's buffer may go at once. Anything sent while connecting, closing
// or closed is dropped silently and doesn't count in buffered.
void WebSocketClient::enqueue(int flags, const char* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->readyState != ReadyState::Open || state_->closeRequested) return;
    state_->out.push_back(State::Frame{flags, std::string(bytes, length)});
    state_->buffered += length;
    state_->wake();
}

// FRAME_TEXT includes the final bit: each call sends one unfragmented message.
void WebSocketClient::sendText(const std::string& text) { enqueue(Poco::Net::WebSocket::FRAME_TEXT, text.data(), text.size()); }

void WebSocketClient::sendBinary(const fnd::Data& data)
{
    enqueue(Poco::Net::WebSocket::FRAME_BINARY, reinterpret_cast<const char*>(data.data()), data.size());
}

// The first call decides the code and reason; later calls change nothing. Once open, the worker
// sends the close frame and the end is reported through the delegate.
void WebSocketClient::close(int code, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closeRequested || state_->readyState == ReadyState::Closed) return;
    state_->closeRequested = true;
    state_->closeCode = code;
    // Two of the 125 bytes hold the status code, which leaves 123 for the reason.
    state_->closeReason = reason.substr(0, 123);  // a close frame's payload holds at most 125 bytes
    // Also the state of a client that was never opened; abandoned then stops a later open().
    if (state_->readyState == ReadyState::Connecting) {
        // Nothing to say goodbye to yet: give up the attempt quietly.
        state_->abandoned = true;
        state_->readyState = ReadyState::Closed;
        if (state_->fd >= 0) ::shutdown(state_->fd, SHUT_RDWR);
    } else {
        state_->readyState = ReadyState::Closing;
    }
    state_->wake();
}

// The delegate is looked up when an event runs, not when it is queued, so a change also applies to
// events already waiting on the loop.
void WebSocketClient::setDelegate(std::shared_ptr<WebSocketDelegate> delegate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

size_t WebSocketClient::bufferedAmount() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->buffered;
}

// Can run ahead of the delegate: the worker sets Open or Closed before it queues the matching
// event.
WebSocketClient::ReadyState WebSocketClient::readyState() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->readyState;
}

// The queued closure holds the client weakly, so a waiting event doesn't keep it alive and is
// dropped once it is gone.
void WebSocketClient::post(std::function<void(WebSocketDelegate&, WebSocketClient&)> call)
{
    std::weak_ptr<WebSocketClient> weak = weak_from_this();
    loop_.perform(
        [weak, call = std::move(call)] {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<WebSocketDelegate> delegate;
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                // The lock ends before the delegate is called, so the delegate may call
                // setDelegate() from inside an event. The strong references keep both objects
                // alive during the call.
                delegate = self->delegate_.lock();
            }
            if (delegate) call(*delegate, *self);
        },
        modes_);
}

// The worker's whole life: resolve and connect, upgrade, then exchange frames until one side ends
// it. It is static and gets State by shared_ptr, as the client may vanish at any point.
void WebSocketClient::work(std::shared_ptr<State> state, std::weak_ptr<WebSocketClient> weak, std::string url)
{
    auto post = [&weak](std::function<void(WebSocketDelegate&, WebSocketClient&)> call) {
        // Must not run with the state mutex held: this temporary reference may turn out to be the
        // last one, and the client's destructor takes that mutex.
        if (auto client = weak.lock()) client->post(std::move(call));
    };
    auto abandoned = [&state] {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->abandoned;
    };
    // Common ending for failures and closes: forgets the descriptor while the socket still exists,
    // marks the client closed and queues the final event. A null report, or an abandoned client,
    // ends without one.
    auto finish = [&](std::function<void(WebSocketDelegate&, WebSocketClient&)> report) {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->fd = -1;
            state->readyState = ReadyState::Closed;
            if (state->abandoned || !report) return;
        }
        post(std::move(report));
    };
    auto fail = [&](fnd::ErrorPtr error) {
        finish([error](WebSocketDelegate& d, WebSocketClient& c) { d.webSocketDidFail(c, error); });
    };
    // Applied separately to the connect and to each blocking read and write, so a slow handshake
    // can take longer than 60 seconds in total.
    const Poco::Timespan kHandshakeTimeout(60, 0);

    // Open: TCP, then the upgrade.
    std::unique_ptr<Poco::Net::WebSocket> ws;
    Poco::Net::StreamSocket socket;
    try {
        Poco::URI uri(url);
        std::string scheme = uri.getScheme();
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // Only unencrypted schemes pass; "https" and "wss" end as an unsupported URL.
        if (scheme != "http" && scheme != "ws") return fail(makeURLError(kURLErrorUnsupportedURL, url));
        if (uri.getHost().empty()) return fail(makeURLError(kURLErrorBadURL, url));
        uint16_t port = uri.getPort() ? uri.getPort() : 80;
        // Resolves the host name, which may block; no descriptor is published yet.
        Poco::Net::SocketAddress address(uri.getHost(), port);
        // Naming the address family creates the descriptor now, so it can be published before
        // connect() blocks.
        socket = Poco::Net::StreamSocket(address.family());
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Catches a client abandoned during the lookup. Whoever set abandoned has also set
            // Closed, so nothing is left to update.
            if (state->abandoned) return;
            state->fd = socket.impl()->sockfd();
        }
        socket.connect(address, kHandshakeTimeout);
        socket.setReceiveTimeout(kHandshakeTimeout);
        socket.setSendTimeout(kHandshakeTimeout);
        Poco::Net::HTTPClientSession session(socket);
        // The session closes the socket if the upgrade fails: forget the descriptor first
        // (destroyed before the session).
        struct Forget {
            State& state;
            // Set once the upgrade succeeds: the socket lives on in ws, and fd must stay valid for
            // close() and the destructor.
            bool keep = false;
            ~Forget()
            {
                if (keep) return;
                std::lock_guard<std::mutex> lock(state.mutex);
                state.fd = -1;
            }
        } forget{*state};
        std::string target = uri.getPathAndQuery();
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target.empty() ? "/" : target,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.setHost(uri.getHost(), port);
        Poco::Net::HTTPResponse response;
        try {
            // Sends the upgrade request and checks the answer; on refusal it throws, with response
            // holding the server's status.
            ws = std::make_unique<Poco::Net::WebSocket>(session, request, response);
            forget.keep = true;
        } catch (const Poco::Net::WebSocketException&) {
            if (abandoned()) return finish(nullptr);
            int status = int(response.getStatus());
            fnd::ErrorPtr error;
            // A status other than 101, say 403, is a refusal. With 101 the server agreed but its
            // handshake was invalid, which counts as a protocol error.
            if (status != Poco::Net::HTTPResponse::HTTP_SWITCHING_PROTOCOLS) {
                error = fnd::Error::make(kWebSocketErrorDomain, kWebSocketErrorUpgradeRefused,
                                         "The server refused the WebSocket upgrade (HTTP " + std::to_string(status) + ").");
                error->userInfo[fnd::kHTTPResponseStatusCodeKey] = int64_t(status);
            } else {
                error = fnd::Error::make(kWebSocketErrorDomain, kWebSocketErrorProtocol, "Invalid WebSocket handshake.");
            }
            error->userInfo[fnd::kErrorFailingURLKey] = url;
            return fail(error);
        }
    } catch (const Poco::Exception& e) {
        // After an abandonment the exception may just be the effect of our own shutdown(), so it
        // isn't turned into an error.
        if (abandoned()) return finish(nullptr);
        // The default for whatever the checks below don't recognise; a later match overrides an
        // earlier one.
        int64_t code = fnd::kURLErrorCannotConnectToHost;
        if (dynamic_cast<const Poco::TimeoutException*>(&e)) code = fnd::kURLErrorTimedOut;
        if (dynamic_cast<const Poco::Net::DNSException*>(&e)) code = fnd::kURLErrorCannotFindHost;
        if (dynamic_cast<const Poco::SyntaxException*>(&e)) code = kURLErrorBadURL;
        if (dynamic_cast<const Poco::Net::NoMessageException*>(&e) ||
            dynamic_cast<const Poco::Net::ConnectionResetException*>(&e))
            code = fnd::kURLErrorNetworkConnectionLost;
        return fail(makeURLError(code, url));
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Checked under the same lock that sets Open; otherwise a close() arriving just now would
        // have its Closed overwritten.
        if (state->abandoned) {
            state->fd = -1;
            return;
        }
        state->readyState = ReadyState::Open;
        state->fd = ws->impl()->sockfd();
    }
    post([](WebSocketDelegate& d, WebSocketClient& c) { d.webSocketDidOpen(c); });

    // Open: frames both ways, all on this thread.
    ws->setMaxPayloadSize(int(kMaxMessageSize));
    ws->setReceiveTimeout(kHandshakeTimeout);  // once a frame has begun, the rest must follow
    bool closeSent = false;
    // Meaningful only once closeSent is true.
    std::chrono::steady_clock::time_point closeDeadline;
    Poco::Buffer<char> message(0);
    int messageOpcode = -1;  // of the fragmented message being joined; -1 when none
    try {
        // Each turn takes the queued work, sends it, waits if nothing has arrived, and handles at
        // most one incoming frame. Only this thread uses ws, so frames can't interleave.
        for (;;) {
            std::deque<State::Frame> frames;
            bool closeNow = false;
            int closeCode = kNormalClosure;
            std::string closeReason;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->abandoned) throw SocketEnd{};
                // Frames and the close request are taken under one lock, so everything queued
                // before close() is sent ahead of the close frame.
                frames.swap(state->out);
                if (state->closeRequested && !closeSent) {
                    closeNow = true;
                    closeCode = state->closeCode;
                    closeReason = state->closeReason;
                }
            }
            for (const State::Frame& frame : frames) {
                ws->sendFrame(frame.payload.data(), int(frame.payload.size()), frame.flags);
                std::lock_guard<std::mutex> lock(state->mutex);
                // Lowered only after the frame is handed over: with 5 and 3 bytes queued, 8
                // becomes 3, then 0. The min keeps the unsigned count from wrapping.
                state->buffered -= std::min(state->buffered, frame.payload.size());
            }
            if (closeNow) {
                ws->shutdown(Poco::UInt16(closeCode), closeReason);
                closeSent = true;
                // The server has 5 seconds from here to answer with its own close frame.
                closeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            }

            // Bytes already read from the socket into a buffer wouldn't make poll() report it
            // readable, so they are handled without waiting.
            if (ws->available() <= 0) {
                // -1 waits without limit; before a close, only traffic or wake() needs to end the
                // sleep.
                int waitMs = -1;
                if (closeSent) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(closeDeadline - std::chrono::steady_clock::now());
                    // The count is cut to whole milliseconds, so less than one left already means
                    // expired. At 1200 ms after the close frame, 3800 remain.
                    if (left.count() <= 0) {
                        // The server never answered our close.
                        std::lock_guard<std::mutex> lock(state->mutex);
                        closeCode = state->closeCode;
                        closeReason = state->closeReason;
                        // Unwinding releases the lock before the handler runs; finish() there
                        // takes the same mutex.
                        throw Unanswered{closeCode, closeReason};
                    }
                    waitMs = int(left.count());
                }
                // poll() skips a negative descriptor, so without a wake event the second slot
                // simply stays idle.
                pollfd fds[2] = {{ws->impl()->sockfd(), POLLIN, 0}, {state->wakeFd(), POLLIN, 0}};
                // After EINTR both revents are still 0, so the loop just starts another turn.
                if (::poll(fds, 2, waitMs) < 0 && errno != EINTR) throw Poco::IOException("poll");
                // An undrained event would stay readable and make each later poll() return at
                // once.
                if (fds[1].revents & POLLIN) state->drainWake();
                // A wake-up or timeout goes back to the top to pick up new frames, a close request
                // or the deadline. Hang-ups and errors go on to receiveFrame(), which brings them
                // to light.
                if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            }

            Poco::Buffer<char> payload(0);
            int flags = 0;
            int n = ws->receiveFrame(payload, flags);
            // Both must be zero: an empty text frame also has no bytes, but its flags are 0x81.
            if (n == 0 && flags == 0) {
                // The connection ended without a close frame.
                if (abandoned()) throw SocketEnd{};
                finish([](WebSocketDelegate& d, WebSocketClient& c) { d.webSocketDidClose(c, kAbnormalClosure, "", false); });
                return;
            }
            int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
            bool fin = flags & Poco::Net::WebSocket::FRAME_FLAG_FIN;
            switch (opcode) {
            case Poco::Net::WebSocket::FRAME_OP_PING:
                // A pong must carry the ping's payload back unchanged.
                ws->sendFrame(payload.begin(), int(payload.size()),
                              int(Poco::Net::WebSocket::FRAME_FLAG_FIN) | int(Poco::Net::WebSocket::FRAME_OP_PONG));
                break;
            case Poco::Net::WebSocket::FRAME_OP_PONG:
                break;
            case Poco::Net::WebSocket::FRAME_OP_CLOSE: {
                int code = 1005;  // no status in the frame
                std::string reason;
                if (payload.size() >= 2) {
                    // The status is big-endian: bytes 0x03 0xE8 give 3 * 256 + 232 = 1000. What
                    // follows, possibly nothing, is the reason.
                    code = (uint8_t(payload[0]) << 8) | uint8_t(payload[1]);
                    reason.assign(payload.begin() + 2, payload.size() - 2);
                }
                // If our close frame went first, this one is its answer and needs no reply. Code
                // 1005 is reserved for local use and may not be sent, so 1000 goes out in its
                // place.
                if (!closeSent) ws->shutdown(Poco::UInt16(code == 1005 ? kNormalClosure : code), "");
                if (abandoned()) throw SocketEnd{};
                finish([code, reason](WebSocketDelegate& d, WebSocketClient& c) { d.webSocketDidClose(c, code, reason, true); });
                return;
            }
            case Poco::Net::WebSocket::FRAME_OP_TEXT:
            case Poco::Net::WebSocket::FRAME_OP_BINARY:
            case Poco::Net::WebSocket::FRAME_OP_CONT: {
                // A continuation needs a message in progress, and a new text or binary frame needs
                // none. Control frames may come between fragments, as they leave messageOpcode
                // alone.
                if ((opcode == Poco::Net::WebSocket::FRAME_OP_CONT) != (messageOpcode >= 0))
                    throw Poco::Net::WebSocketException("unexpected fragment", Poco::Net::WebSocket::WS_ERR_INCOMPLETE_FRAME);
                if (opcode != Poco::Net::WebSocket::FRAME_OP_CONT) {
                    messageOpcode = opcode;
                    message.resize(0);
                }
                // Checked before appending, so the joined message never outgrows the limit: 15 MiB
                // held plus a 2 MiB fragment fails.
                if (message.size() + payload.size() > kMaxMessageSize)
                    throw Poco::Net::WebSocketException("message too big", Poco::Net::WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
                message.append(payload.begin(), payload.size());
                if (fin) {
                    // Continuations don't carry the type; it comes from the first fragment. Text
                    // "Hel" then a final continuation "lo" gives one text message, "Hello".
                    bool isText = messageOpcode == Poco::Net::WebSocket::FRAME_OP_TEXT;
                    // The event gets its own copy, because message is reused for the next one
                    // before the run loop gets to it.
                    auto data = std::make_shared<const fnd::Data>(reinterpret_cast<const uint8_t*>(message.begin()),
                                                                  reinterpret_cast<const uint8_t*>(message.begin()) + message.size());
                    messageOpcode = -1;
                    message.resize(0);
                    post([data, isText, state](WebSocketDelegate& d, WebSocketClient& c) {
                        {
                            std::lock_guard<std::mutex> lock(state->mutex);
                            // Tested at delivery rather than on arrival, so messages queued before
                            // close() are withheld too.
                            if (state->closeRequested) return;  // the owner said goodbye already
                        }
                        d.webSocketDidReceiveMessage(c, *data, isText);
                    });
                }
                break;
            }
            default:
                throw Poco::Net::WebSocketException("unknown opcode", Poco::Net::WebSocket::WS_ERR_INCOMPLETE_FRAME);
            }
        }
    } catch (const SocketEnd&) {
        finish(nullptr);
    } catch (const Unanswered& unanswered) {
        finish([unanswered](WebSocketDelegate& d, WebSocketClient& c) {
            d.webSocketDidClose(c, unanswered.code, unanswered.reason, false);
        });
    } catch (const Poco::Net::WebSocketException& e) {
        // This handler must stand before the one for Poco::Exception, the base class, which would
        // otherwise report protocol errors as a lost connection.
        if (abandoned()) return finish(nullptr);
        auto error = fnd::Error::make(kWebSocketErrorDomain, kWebSocketErrorProtocol, "WebSocket protocol error: " + e.message());
        error->userInfo[fnd::kErrorFailingURLKey] = url;
        fail(error);
    } catch (const Poco::Exception& e) {
        if (abandoned()) return finish(nullptr);
        fail(makeURLError(dynamic_cast<const Poco::TimeoutException*>(&e) ? fnd::kURLErrorTimedOut
                                                                          : fnd::kURLErrorNetworkConnectionLost,
                          url));
    }
}

}  // namespace net
