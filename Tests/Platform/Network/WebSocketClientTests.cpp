/*
 * These tests run net::WebSocketClient against a Poco HTTP server inside the same process and
 * compare the delegate's callbacks with exact event lists. The peer's behaviour is steered by the
 * messages themselves: a text command makes it close, drop, ping or send fragments. The test
 * thread pumps the main run loop to receive callbacks, while the peer's handlers run on server
 * threads and share their counters and message log through a mutex and an atomic.
 */
#include "Platform/Network/HttpTransport.h"
#include "Platform/Network/WebSocketClient.h"

#include "Platform/Foundation/RunLoop.h"

#include <Poco/Buffer.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/WebSocket.h>

#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using Events = std::vector<std::string>;
using Poco::Net::WebSocket;

// The peer: "/echo" upgrades and sends every message back; the text commands "close", "drop",
// "ping" and "fragments" make it close, drop the connection, ping, or send a message in three
// fragments. A client close is answered with the same status. "/refuse" answers 501.
class WebSocketPeer {
public:
    // The server is started in the body, not by the initializer, because `server_` is the first
    // member: the mutex, the log and the counter that handlers use exist only once the
    // initializers are through.
    WebSocketPeer() : server_(new Factory(*this), listening(), params())
    {
        server_.start();
    }
    // Stops the server and aborts open connections before the members are destroyed, so a client
    // still connected does not keep the peer going.
    ~WebSocketPeer() { server_.stopAll(true); }

    // Static, as it runs while `server_` is being initialized. Port 0 picks a free port, and the
    // returned copy refers to the same listening socket.
    static Poco::Net::ServerSocket listening()
    {
        Poco::Net::ServerSocket socket;
        socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
        socket.listen(64);
        return socket;
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server_.socket().address().port()) + path;
    }
    int pongs() const { return pongs_.load(); }
    std::vector<std::string> received() const
    {
        // Returns a copy made under the lock, since a handler may append at the same time.
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    static Poco::Net::HTTPServerParams::Ptr params()
    {
        auto p = new Poco::Net::HTTPServerParams;
        // Without keep-alive a refused request ends its connection instead of holding a server
        // thread for a next one.
        p->setKeepAlive(false);
        return p;
    }

    class Handler : public Poco::Net::HTTPRequestHandler {
    public:
        explicit Handler(WebSocketPeer& peer) : peer_(peer) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
        {
            if (request.getURI() != "/echo") {
                response.setStatus(Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED);
                // A length of 0 tells the client that the refusal is complete with its head.
                response.setContentLength(0);
                response.send();
                return;
            }
            try {
                // The constructor checks the upgrade request and answers it; a bad one throws and
                // ends in the catch below.
                WebSocket ws(request, response);
                // A client that stays silent for 20 seconds makes the receive throw, which ends
                // the handler.
                ws.setReceiveTimeout(Poco::Timespan(20, 0));
                for (;;) {
                    // A new buffer for each frame, because receiveFrame appends to what the buffer
                    // already holds.
                    Poco::Buffer<char> buffer(0);
                    int flags = 0;
                    int n = ws.receiveFrame(buffer, flags);
                    int opcode = flags & WebSocket::FRAME_OP_BITMASK;
                    // Both being 0 means that the connection has ended. An empty message also
                    // gives n == 0, but its flags carry the FIN bit and the opcode, so it is
                    // echoed like others.
                    if (n == 0 && flags == 0) return;
                    std::string text(buffer.begin(), buffer.size());
                    // Pongs are counted apart and stay out of `received_`, which keeps that log to
                    // the messages a test sent.
                    if (opcode == WebSocket::FRAME_OP_PONG) {
                        ++peer_.pongs_;
                        continue;
                    }
                    if (opcode == WebSocket::FRAME_OP_CLOSE) {
                        // Sends the payload back unchanged, so status and reason return as they
                        // came: 1000 and "bye" reach the client again.
                        ws.sendFrame(buffer.begin(), int(buffer.size()), int(WebSocket::FRAME_FLAG_FIN) | int(WebSocket::FRAME_OP_CLOSE));
                        return;
                    }
                    {
                        // Logged before the commands are looked at, so "close" and "drop" appear
                        // in the log too.
                        std::lock_guard<std::mutex> lock(peer_.mutex_);
                        peer_.received_.push_back((opcode == WebSocket::FRAME_OP_TEXT ? "text " : "binary ") + text);
                    }
                    if (opcode == WebSocket::FRAME_OP_TEXT && text == "close") {
                        ws.shutdown(4000, "server bye");
                        // The client may send "close" before its pong to an earlier ping, so a
                        // pong can still turn up here and must be counted. The buffer is emptied
                        // each time because receiving appends.
                        do {  // until the client's answer
                            buffer.resize(0);
                            n = ws.receiveFrame(buffer, flags);
                            if ((flags & WebSocket::FRAME_OP_BITMASK) == WebSocket::FRAME_OP_PONG) ++peer_.pongs_;
                        } while (n > 0 && (flags & WebSocket::FRAME_OP_BITMASK) != WebSocket::FRAME_OP_CLOSE);
                        return;
                    }
                    // Leaves without a close frame; the socket is closed as `ws` goes out of
                    // scope, which the client reports as 1006 and unclean.
                    if (opcode == WebSocket::FRAME_OP_TEXT && text == "drop") return;
                    if (opcode == WebSocket::FRAME_OP_TEXT && text == "ping") {
                        ws.sendFrame("p", 1, int(WebSocket::FRAME_FLAG_FIN) | int(WebSocket::FRAME_OP_PING));
                        continue;
                    }
                    if (opcode == WebSocket::FRAME_OP_TEXT && text == "fragments") {
                        // The first frame has no FIN flag and names the type, the next continues
                        // it and the last sets FIN. The client must join them into a single
                        // "binary abcdef".
                        ws.sendFrame("ab", 2, WebSocket::FRAME_OP_BINARY);
                        ws.sendFrame("cd", 2, WebSocket::FRAME_OP_CONT);
                        ws.sendFrame("ef", 2, int(WebSocket::FRAME_FLAG_FIN) | int(WebSocket::FRAME_OP_CONT));
                        continue;
                    }
                    // Reusing the received flags keeps the type, so text comes back as text and
                    // binary as binary.
                    ws.sendFrame(buffer.begin(), int(buffer.size()), flags);
                }
            } catch (...) {
            }
        }

    private:
        WebSocketPeer& peer_;
    };

    class Factory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit Factory(WebSocketPeer& peer) : peer_(peer) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
        {
            // The server takes ownership of the handler and deletes it after the request.
            return new Handler(peer_);
        }

    private:
        WebSocketPeer& peer_;
    };

    Poco::Net::HTTPServer server_;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::atomic<int> pongs_{0};
};

// Writes callbacks down as comparable lines. Failure and close both set `ended`, so a test can
// wait for the end without knowing which it will be.
class SocketRecorder : public net::WebSocketDelegate {
public:
    void webSocketDidOpen(net::WebSocketClient&) override { note("opened"); }
    void webSocketDidReceiveMessage(net::WebSocketClient&, const fnd::Data& m, bool isText) override
    {
        note(std::string(isText ? "text " : "binary ") + std::string(m.begin(), m.end()));
    }
    void webSocketDidFail(net::WebSocketClient&, const fnd::ErrorPtr& e) override
    {
        note("failed " + std::to_string(e->code));
        error = e;
        ended = true;
    }
    void webSocketDidClose(net::WebSocketClient&, int code, const std::string& reason, bool clean) override
    {
        // The separators are fixed, so an empty reason leaves two spaces in a row: "closed 1006
        // unclean".
        note("closed " + std::to_string(code) + " " + reason + (clean ? " clean" : " unclean"));
        ended = true;
    }
    void note(std::string line)
    {
        if (!fnd::RunLoop::isMainThread()) offMainThread = true;
        events.push_back(std::move(line));
    }

    Events events;
    fnd::ErrorPtr error;
    bool ended = false;
    bool offMainThread = false;
};

class WebSocketClientTest : public ::testing::Test {
protected:
    fnd::RunLoop& main() { return fnd::RunLoop::main(); }

    std::shared_ptr<net::WebSocketClient> open(const std::string& url, const std::shared_ptr<SocketRecorder>& recorder)
    {
        auto client = net::WebSocketClient::make(url, recorder);
        client->open();
        return client;
    }
    bool waitFor(const std::shared_ptr<SocketRecorder>& r, size_t events)
    {
        // Waits for at least this many lines, so extra events do not stall it; the comparison that
        // follows catches them.
        return main().runUntil([&] { return r->events.size() >= events; }, 20);
    }
    void settle()
    {
        // Once no worker is left nothing new can be posted by one, and the drain after it delivers
        // what they had posted.
        ASSERT_TRUE(main().runUntil([] { return net::detail::activeWorkerCount() == 0; }, 20));
        main().runPending();
    }

    WebSocketPeer peer;
};

TEST_F(WebSocketClientTest, ExchangesMessagesAndFollowsTheServersClose)
{
    auto recorder = std::make_shared<SocketRecorder>();
    auto client = open(peer.url("/echo"), recorder);
    ASSERT_TRUE(waitFor(recorder, 1));
    EXPECT_EQ(client->readyState(), net::WebSocketClient::ReadyState::Open);

    const std::string greeting = "Tethra 1.0;";
    client->sendBinary(fnd::Data(greeting.begin(), greeting.end()));
    client->sendText("hi");
    client->sendText("ping");  // answered with a pong by the client on its own
    client->sendText("fragments");
    client->sendText("close");
    ASSERT_TRUE(main().runUntil([&] { return recorder->ended; }, 20));

    // Neither "ping" nor "close" is echoed, and the ping frame itself is not reported, so five
    // sent messages give three message lines.
    EXPECT_EQ(recorder->events, (Events{"opened", "binary Tethra 1.0;", "text hi", "binary abcdef",
                                        "closed 4000 server bye clean"}));
    // The pong is counted on a server thread, possibly after the client has seen its end, hence a
    // wait instead of a plain comparison.
    EXPECT_TRUE(main().runUntil([&] { return peer.pongs() == 1; }, 20));
    EXPECT_EQ(client->readyState(), net::WebSocketClient::ReadyState::Closed);
    EXPECT_FALSE(recorder->offMainThread);
    // Everything given to send has gone out; what is dropped after the end is never counted as waiting.
    EXPECT_EQ(client->bufferedAmount(), 0u);
    client->sendText("after the end");  // dropped
    settle();
    // The greeting, "hi", "ping", "fragments" and "close" make five; a sixth would mean that the
    // text sent after the end had gone out.
    EXPECT_EQ(peer.received().size(), 5u);
    EXPECT_EQ(client->bufferedAmount(), 0u);
}

TEST_F(WebSocketClientTest, EndsAsTheConnectionEnds)
{
    testing_support::RefusingPort refusing;
    const uint16_t closedPort = refusing.port();
    struct Case {
        std::string url;
        std::string command;
        Events events;
    };
    // Just the first case gets as far as "opened". The others fail during the attempt and report
    // "failed" with no "closed" line after it.
    const std::vector<Case> cases = {
        {peer.url("/echo"), "drop", {"opened", "closed 1006  unclean"}},
        {peer.url("/tethra"), "", {"failed 1"}},  // the upgrade refused with 501
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/echo", "", {"failed -1004"}},
        {"https://127.0.0.1/echo", "", {"failed -1002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.command);
        auto recorder = std::make_shared<SocketRecorder>();
        auto client = open(c.url, recorder);
        if (!c.command.empty()) {
            // The command has to wait for "opened", the first event; cases without a command fail
            // before they could send.
            ASSERT_TRUE(waitFor(recorder, 1));
            client->sendText(c.command);
        }
        ASSERT_TRUE(main().runUntil([&] { return recorder->ended; }, 20));
        EXPECT_EQ(recorder->events, c.events);
    }
    // The refused upgrade names its status, which callers branch on.
    auto recorder = std::make_shared<SocketRecorder>();
    auto client = open(peer.url("/tethra"), recorder);
    ASSERT_TRUE(main().runUntil([&] { return recorder->ended; }, 20));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->domain, net::kWebSocketErrorDomain);
    // The error code alone is 1 for the refused upgrade, so the HTTP status has to be read from
    // `userInfo`.
    EXPECT_EQ(recorder->error->userInfo[fnd::kHTTPResponseStatusCodeKey].asInt(), 501);
}

TEST_F(WebSocketClientTest, ClientCloseIsAnsweredAndDetachedDelegatesHearNothing)
{
    auto recorder = std::make_shared<SocketRecorder>();
    auto client = open(peer.url("/echo"), recorder);
    ASSERT_TRUE(waitFor(recorder, 1));
    client->close(1000, "bye");
    client->sendText("too late");  // dropped: the close is under way
    // Closing, or already closed when the server's answer came in first.
    const auto state = client->readyState();
    EXPECT_TRUE(state == net::WebSocketClient::ReadyState::Closing || state == net::WebSocketClient::ReadyState::Closed);
    ASSERT_TRUE(main().runUntil([&] { return recorder->ended; }, 20));
    // The peer returns the client's own status and reason, which makes the close clean.
    EXPECT_EQ(recorder->events, (Events{"opened", "closed 1000 bye clean"}));

    // Two clients share this recorder, so the single "opened" expected at the end must come from
    // the first, and any callback from the second would show.
    auto quiet = std::make_shared<SocketRecorder>();
    auto detached = open(peer.url("/echo"), quiet);
    ASSERT_TRUE(waitFor(quiet, 1));
    detached->detachDelegate();
    // Detaching silences the callbacks but does not close the connection: the command still goes
    // out, and the peer's drop must pass unreported.
    detached->sendText("drop");
    auto closedEarly = open(peer.url("/echo"), quiet);
    closedEarly->close();  // before it opened: the attempt ends quietly
    // Both clients have to be finished before the list is compared, or a late callback could slip
    // in after the check.
    settle();
    EXPECT_EQ(quiet->events, Events{"opened"});
    EXPECT_TRUE(peer.received().size() >= 1u);
}

}  // namespace
