#pragma once
// A plain (unencrypted) WebSocket client. It opens from an "http://host:port/path" URL (the
// scheme becomes ws), does its network work on a thread of its own and delivers its events on a
// run loop (the main one, common modes, by default): opened, message received (binary or text),
// failed(error) and closed(code, reason, clean). After "failed" no "closed" follows. A refused
// upgrade fails with kWebSocketErrorDomain / kWebSocketErrorUpgradeRefused and the HTTP status
// under fnd::kHTTPResponseStatusCodeKey. The client holds its delegate weakly.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/RunLoop.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace net {

constexpr const char* kWebSocketErrorDomain = "WebSocketErrorDomain";
constexpr int64_t kWebSocketErrorUpgradeRefused = 1;  // the server answered the upgrade with another status
constexpr int64_t kWebSocketErrorProtocol = 2;        // a broken handshake or frame from the server

class WebSocketClient;

class WebSocketDelegate {
public:
    virtual ~WebSocketDelegate() = default;
    virtual void webSocketDidOpen(WebSocketClient& socket);
    virtual void webSocketDidReceiveMessage(WebSocketClient& socket, const fnd::Data& message, bool isText);
    virtual void webSocketDidFail(WebSocketClient& socket, const fnd::ErrorPtr& error);
    // The server closed (clean: with a close frame), or answered our close. 1006 with an empty
    // reason and clean false when the connection just ended.
    virtual void webSocketDidClose(WebSocketClient& socket, int code, const std::string& reason, bool clean);
};

class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
public:
    enum class ReadyState { Connecting, Open, Closing, Closed };

    static constexpr int kNormalClosure = 1000;
    static constexpr int kAbnormalClosure = 1006;
    // Messages (fragments joined) above this end the connection as a protocol failure.
    static constexpr size_t kMaxMessageSize = 16 * 1024 * 1024;

    static std::shared_ptr<WebSocketClient> make(std::string url, std::shared_ptr<WebSocketDelegate> delegate,
                                                 fnd::RunLoop& loop = fnd::RunLoop::main(),
                                                 fnd::Modes modes = {fnd::kCommonRunLoopModes});
    // Ends the connection without any event.
    ~WebSocketClient();

    // Once; later calls do nothing.
    void open();
    // Sent in order while open; dropped otherwise.
    void sendText(const std::string& text);
    void sendBinary(const fnd::Data& data);
    // Sends a close frame and waits (up to 5 s) for the server's; "closed" follows unless the
    // delegate is detached. Before "opened" it just ends the attempt.
    void close(int code = kNormalClosure, const std::string& reason = "");

    void setDelegate(std::shared_ptr<WebSocketDelegate> delegate);
    void detachDelegate() { setDelegate(nullptr); }

    ReadyState readyState() const;
    const std::string& url() const { return url_; }
    // Payload bytes given to send that have not yet been handed to the socket (0 once all are out).
    size_t bufferedAmount() const;

    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    struct State;

private:
    WebSocketClient(std::string url, std::shared_ptr<WebSocketDelegate> delegate, fnd::RunLoop& loop, fnd::Modes modes);
    void post(std::function<void(WebSocketDelegate&, WebSocketClient&)> call);
    void enqueue(int flags, const char* bytes, size_t length);
    static void work(std::shared_ptr<State> state, std::weak_ptr<WebSocketClient> client, std::string url);

    const std::string url_;
    fnd::RunLoop& loop_;
    const fnd::Modes modes_;
    mutable std::mutex mutex_;
    std::weak_ptr<WebSocketDelegate> delegate_;
    std::shared_ptr<State> state_;
};

}  // namespace net
