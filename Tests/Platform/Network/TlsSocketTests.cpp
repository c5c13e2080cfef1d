/*
 * These tests drive net::TlsSocket against a server on the loopback address and check the order in
 * which its delegate callbacks arrive. A test connects, then pumps the main run loop until the
 * recorder or the server shows the awaited state, and compares the recorded event lines with an
 * exact list. Handlers on the server's side run on other threads; gates hold them open, and the
 * flood handler reports its progress in a struct guarded by a mutex. The flood tests use that
 * progress to tell whether the socket reads no faster than the run loop takes data, and whether
 * closing stops the sender.
 */
#include "Platform/Network/HttpTransport.h"
#include "Platform/Network/TlsSocket.h"

#include "Platform/Foundation/RunLoop.h"
#include "Tests/Platform/Network/HttpTestServer.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

using nettest::HttpTestServer;
using nettest::ReceivedRequest;

namespace {

using Events = std::vector<std::string>;

// Turns callbacks into text lines that a test can compare as one list. For connect, secure and
// data the line and the bytes are stored before `onEvent` runs, so a hook sees the recorder
// already up to date. The two disconnect callbacks do not reach the hook; tests poll
// `disconnected` instead.
class SocketRecorder : public net::TlsSocketDelegate {
public:
    void socketDidConnect(net::TlsSocket& s, const std::string& host, uint16_t) override
    {
        note("connected " + host);
        if (onEvent) onEvent(s, "connected");
    }
    void socketDidSecure(net::TlsSocket& s) override
    {
        note("secured");
        if (onEvent) onEvent(s, "secured");
    }
    void socketDidReadData(net::TlsSocket& s, const fnd::Data& d) override
    {
        // Consecutive data callbacks share one "data" line, because how a stream is cut into
        // pieces depends on timing. Three pieces after "secured" still leave just {"secured",
        // "data"}; the hook below runs for each of them.
        if (events.empty() || events.back() != "data") note("data");
        received.append(d.begin(), d.end());
        if (onEvent) onEvent(s, "data");
    }
    void socketWillDisconnect(net::TlsSocket&, const fnd::ErrorPtr& e) override
    {
        // The error is dereferenced unchecked, so this callback must come with one. The code goes
        // into the line, as in "will-disconnect -1005".
        note("will-disconnect " + std::to_string(e->code));
    }
    void socketDidDisconnect(net::TlsSocket&) override
    {
        note("disconnected");
        disconnected = true;
    }
    void note(std::string line)
    {
        // Sticky: one callback off the main thread leaves the flag set for the rest of the test.
        if (!fnd::RunLoop::isMainThread()) offMainThread = true;
        events.push_back(std::move(line));
    }

    std::function<void(net::TlsSocket&, const std::string&)> onEvent;
    Events events;
    std::string received;
    bool disconnected = false;
    bool offMainThread = false;
};

class TlsSocketTest : public ::testing::Test {
protected:
    TlsSocketTest()
    {
        // The presence stream: a chunked answer of one-space chunks until the gate "end" opens.
        server.route("/presence", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer& srv) {
            // Head and first chunk go out together: size 1, one space, CRLF. The socket hands over
            // raw bytes, so a test can search for this framing in `received`.
            HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n \r\n");
            srv.waitForGate("end");
        });
        // Bytes that are no TLS record, written past the TLS layer.
        server.route("/corrupt", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer& srv) {
            // The send below uses `sizeof junk - 1` to leave out the literal's terminating NUL. It
            // writes to the bare descriptor, and MSG_NOSIGNAL turns a closed peer into an error
            // return instead of a SIGPIPE that would end the test process.
            const char junk[] = "\x17\x03\x03\x00\x05junk!";
            (void)!::send(s.impl()->sockfd(), junk, sizeof junk - 1, MSG_NOSIGNAL);
            srv.waitForGate("end");
        });
    }

    fnd::RunLoop& main() { return fnd::RunLoop::main(); }

    // "/flood": `floodBytes` of a counting pattern (byte i is i mod 251) written without pause
    // in 64 KiB writes, then the end of the stream; what the writer got done is in `flood`.
    struct Flood {
        // Guards the fields below, which the handler thread writes and the test thread reads.
        std::mutex mutex;
        std::condition_variable changed;
        uint64_t written = 0;
        bool ended = false;      // the writer has stopped
        bool complete = false;   // ... after writing everything
        std::optional<std::chrono::steady_clock::time_point> sendSince;  // a write under way
        // Whether one write has been held up by the peer for this long.
        bool heldFor(std::chrono::milliseconds time)
        {
            // Call with `mutex` held. Between writes `sendSince` is empty and the answer is false,
            // so a pause outside a send does not count as being held up.
            return sendSince && std::chrono::steady_clock::now() - *sendSince >= time;
        }
    };
    // Call this before the request for "/flood" goes out. The handler captures `this` and works on
    // the fixture's `flood`, so it suits one flood connection per test.
    void routeFlood(uint64_t floodBytes)
    {
        server.route("/flood", [this, floodBytes](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
            std::string block(64 * 1024, '\0');
            uint64_t at = 0;
            try {
                while (at < floodBytes) {
                    // The last block may be short: 8 MiB + 12345 bytes make 128 full blocks and
                    // one of 12345.
                    const size_t n = size_t(std::min<uint64_t>(block.size(), floodBytes - at));
                    // The pattern follows the offset in the whole stream, not in the block. As
                    // 65536 mod 251 is 25, the second block starts with 25 rather than 0, so a
                    // lost, repeated or swapped block shows up in the comparison.
                    for (size_t i = 0; i < n; ++i) block[i] = char((at + i) % 251);
                    {
                        // The lock covers just the time stamp. Were it held across the send, a
                        // blocked write would also block the test that wants to see how long it
                        // has been blocked.
                        std::lock_guard<std::mutex> lock(flood.mutex);
                        flood.sendSince = std::chrono::steady_clock::now();
                    }
                    HttpTestServer::send(s, block.substr(0, n));
                    // Advanced after the send has returned, so a send that throws leaves `at`
                    // short of `floodBytes` and `complete` false below.
                    at += n;
                    std::lock_guard<std::mutex> lock(flood.mutex);
                    flood.sendSince.reset();
                    flood.written = at;
                }
            } catch (const std::exception&) {
            }
            // Reached both after the last block and after a failed send, so `ended` is set either
            // way and a waiting test wakes up.
            std::lock_guard<std::mutex> lock(flood.mutex);
            flood.sendSince.reset();
            flood.ended = true;
            flood.complete = at == floodBytes;
            flood.changed.notify_all();
        });
    }
    Flood flood;
    // Real time: the writer is another thread. The condition is read under the flood's lock.
    bool waitForFlood(const std::function<bool()>& condition, double seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::unique_lock<std::mutex> lock(flood.mutex);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            // Waits in 20 ms steps because `heldFor` becomes true through time passing, with no
            // notification. The wait gives up the lock meanwhile, which lets the writer update its
            // progress. The main run loop is not run here.
            flood.changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        return true;
    }

    void settle()
    {
        // The workers must be gone first and the run loop drained second; the other way round, a
        // callback posted by a worker's last step would be missed. A failed assertion leaves this
        // helper but not the test that called it.
        ASSERT_TRUE(main().runUntil([] { return net::detail::activeWorkerCount() == 0; }, 20));
        main().runPending();
    }

    std::shared_ptr<net::TlsSocket> connectWritingOnConnect(const std::shared_ptr<SocketRecorder>& recorder,
                                                             const std::string& request)
    {
        // `prior` takes the hook that is set at this moment, before the assignment replaces it, so
        // a test must install its own `onEvent` before calling this. The write happens ahead of
        // the test's hook.
        recorder->onEvent = [request, prior = recorder->onEvent](net::TlsSocket& s, const std::string& event) {
            if (event == "connected") s.write(request);  // before the trust is checked: held back
            if (prior) prior(s, event);
        };
        auto socket = net::TlsSocket::make(recorder);
        EXPECT_TRUE(socket->connect("127.0.0.1", server.port()));
        return socket;
    }

    // Declared after `flood` and therefore destroyed before it: a flood handler locks
    // `flood.mutex` up to its last step, so the struct must outlive the server.
    HttpTestServer server{true};
};

TEST_F(TlsSocketTest, WritesQueuedBeforeSecuredLeaveAfterTheSecuredCallback)
{
    // A request counts as unexpected until the secured hook switches this over; `earlyRequests()`
    // staying at 0 then shows that the write made on connect was held back.
    server.setRequestsExpected(false);
    auto recorder = std::make_shared<SocketRecorder>();
    sec::ServerTrustPtr trustSeen;
    recorder->onEvent = [&](net::TlsSocket& s, const std::string& event) {
        if (event == "secured") {
            trustSeen = s.peerTrust();
            server.setRequestsExpected(true);  // the pin check passed: the request may go now
        }
    };
    auto socket = connectWritingOnConnect(recorder, "GET /presence HTTP/1.1\n\n");
    // A second connect during the first attempt is refused, and the first must carry on
    // undisturbed, as the rest of the test shows.
    EXPECT_FALSE(socket->connect("127.0.0.1", server.port()));

    ASSERT_TRUE(main().runUntil([&] { return recorder->received.find("1\r\n \r\n") != std::string::npos; }, 20));
    EXPECT_TRUE(socket->isConnected());
    ASSERT_TRUE(trustSeen);
    EXPECT_EQ(trustSeen->certificateAtIndex(0), nettest::serverCertificateDer());
    EXPECT_EQ(server.earlyRequests(), 0);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/presence");

    server.openGate("end");  // the server closes the stream
    ASSERT_TRUE(main().runUntil([&] { return recorder->disconnected; }, 20));
    // A stream ended by the server is no failure: "disconnected" comes without a "will-disconnect"
    // line.
    EXPECT_EQ(recorder->events, (Events{"connected 127.0.0.1", "secured", "data", "disconnected"}));
    EXPECT_FALSE(recorder->offMainThread);
    EXPECT_FALSE(socket->isConnected());
}

TEST_F(TlsSocketTest, ClosingInTheSecuredCallbackKeepsTheRequestBack)
{
    auto recorder = std::make_shared<SocketRecorder>();
    recorder->onEvent = [](net::TlsSocket& s, const std::string& event) {
        if (event == "secured") s.close();  // the pin check failed
    };
    auto socket = connectWritingOnConnect(recorder, "GET /presence HTTP/1.1\n\n");
    ASSERT_TRUE(main().runUntil([&] { return recorder->disconnected; }, 20));
    // The server must be done with the connection before its requests are counted; otherwise a
    // count of 0 could just mean that the request had not arrived yet.
    ASSERT_TRUE(main().runUntil([&] { return server.finishedConnections() == 1; }, 20));
    settle();
    EXPECT_EQ(recorder->events, (Events{"connected 127.0.0.1", "secured", "disconnected"}));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TlsSocketTest, BytesWrittenJustBeforeCloseStillLeave)
{
    auto recorder = std::make_shared<SocketRecorder>();
    auto socket = net::TlsSocket::make(recorder);
    ASSERT_TRUE(socket->connect("127.0.0.1", server.port()));
    ASSERT_TRUE(main().runUntil([&] { return !recorder->events.empty() && recorder->events.back() == "secured"; }, 20));
    // A goodbye written as the owner lets the socket go: close and release right after the write.
    socket->write(std::string("GET /presence HTTP/1.1\n\n"));
    socket->close();
    // Gives up the test's own reference while the request may still be queued, so the bytes must
    // get out without the owner keeping the socket alive.
    socket.reset();
    ASSERT_TRUE(main().runUntil([&] { return server.requestCount() == 1; }, 20));
    EXPECT_EQ(server.requests()[0].target, "/presence");
    server.openGate("end");
    ASSERT_TRUE(main().runUntil([&] { return server.finishedConnections() == 1; }, 20));
    settle();
    // Released with the close: nothing more is reported than the close's own end, which a socket
    // the worker thread happened to hold for a moment at the release may still deliver.
    const Events quiet{"connected 127.0.0.1", "secured"};
    const Events ended{"connected 127.0.0.1", "secured", "disconnected"};
    EXPECT_TRUE(recorder->events == quiet || recorder->events == ended) << ::testing::PrintToString(recorder->events);
}

TEST_F(TlsSocketTest, DetachedDelegateHearsNothingMore)
{
    auto recorder = std::make_shared<SocketRecorder>();
    auto socket = connectWritingOnConnect(recorder, "GET /presence HTTP/1.1\n\n");
    ASSERT_TRUE(main().runUntil([&] { return !recorder->received.empty(); }, 20));
    // Detaching comes before the close, so even the close's own "disconnected" must stay unheard
    // and the list ends with "data".
    socket->detachDelegate();
    socket->close();
    server.openGate("end");
    settle();
    EXPECT_EQ(recorder->events, (Events{"connected 127.0.0.1", "secured", "data"}));
}

TEST_F(TlsSocketTest, FailuresComeAsWillDisconnectThenDisconnected)
{
    testing_support::RefusingPort refusing;
    const uint16_t closedPort = refusing.port();
    // A peer that answers the TLS hello with plain text.
    Poco::Net::ServerSocket plain;
    // Port 0 lets the system choose a free port, which the case table reads back through
    // `plain.address()`.
    plain.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
    plain.listen(64);
    // Accepts a single connection, matching the one case that uses this port; the join at the end
    // relies on that case having connected.
    std::thread plainPeer([&plain] {
        Poco::Net::StreamSocket s = plain.acceptConnection();
        s.sendBytes("HTTP/1.1 400 Bad Request\r\n\r\n", 28);
        s.close();
    });

    struct Case {
        const char* name;
        uint16_t port;
        std::string request;
        Events events;
    };
    // The event lists show how far a connection got. A refused one never reports "connected", a
    // peer without TLS gets that far but not to "secured", and the corrupt stream fails after
    // both.
    const std::vector<Case> cases = {
        {"refused", closedPort, "", {"will-disconnect -1004", "disconnected"}},
        {"not TLS", plain.address().port(), "", {"connected 127.0.0.1", "will-disconnect -1200", "disconnected"}},
        {"corrupt stream", server.port(), "GET /corrupt HTTP/1.1\n\n",
         {"connected 127.0.0.1", "secured", "will-disconnect -1005", "disconnected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<SocketRecorder>();
        recorder->onEvent = [&c](net::TlsSocket& s, const std::string& event) {
            if (event == "connected" && !c.request.empty()) s.write(c.request);
        };
        auto socket = net::TlsSocket::make(recorder);
        socket->connect("127.0.0.1", c.port);
        ASSERT_TRUE(main().runUntil([&] { return recorder->disconnected; }, 20));
        EXPECT_EQ(recorder->events, c.events);
    }
    plainPeer.join();
}

TEST_F(TlsSocketTest, AFloodArrivesInBoundedPiecesWholeAndInOrder)
{
    const uint64_t total = 8 * 1024 * 1024 + 12345;
    routeFlood(total);
    auto recorder = std::make_shared<SocketRecorder>();
    size_t pieces = 0, largest = 0, seen = 0;
    recorder->onEvent = [&](net::TlsSocket& s, const std::string& event) {
        if (event == "secured") s.write(std::string("GET /flood HTTP/1.1\n\n"));
        if (event != "data") return;
        ++pieces;
        // The bytes are appended before the hook runs, so the growth since the last call is the
        // size of this piece: from 16384 to 20480 it is 4096.
        largest = std::max(largest, recorder->received.size() - seen);
        seen = recorder->received.size();
    };
    auto socket = net::TlsSocket::make(recorder);
    ASSERT_TRUE(socket->connect("127.0.0.1", server.port()));
    ASSERT_TRUE(main().runUntil([&] { return recorder->disconnected; }, 60));
    // The length is settled first, so the loop below can index up to `total`, and a truncated
    // stream is reported as such.
    ASSERT_EQ(recorder->received.size(), total);
    for (size_t i = 0; i < total; ++i)
        if (uint8_t(recorder->received[i]) != i % 251) FAIL() << "byte " << i;
    EXPECT_LE(largest, net::TlsSocket::kMaxReadPiece);
    // Follows from the bound above: if no piece exceeds kMaxReadPiece, at least this many are
    // needed to carry the total.
    EXPECT_GE(pieces, total / net::TlsSocket::kMaxReadPiece);
    EXPECT_EQ(recorder->events.back(), "disconnected");
}

TEST_F(TlsSocketTest, AConnectionClosedWhileTheServerSendsEndsAtOnce)
{
    const uint64_t total = uint64_t(512) * 1024 * 1024;
    routeFlood(total);
    auto recorder = std::make_shared<SocketRecorder>();
    recorder->onEvent = [&](net::TlsSocket& s, const std::string& event) {
        if (event == "secured") s.write(std::string("GET /flood HTTP/1.1\n\n"));
        // Closes from inside a data callback after 1 MiB of the 512 MiB, while the worker is still
        // receiving.
        if (event == "data" && recorder->received.size() >= 1024 * 1024) s.close();  // as a cap would
    };
    auto socket = net::TlsSocket::make(recorder);
    ASSERT_TRUE(socket->connect("127.0.0.1", server.port()));
    // The run loop goes on: the worker must not go on reading what the server still sends.
    ASSERT_TRUE(main().runUntil([&] { return recorder->disconnected; }, 30));
    ASSERT_TRUE(main().runUntil(
        [&] {
            std::lock_guard<std::mutex> lock(flood.mutex);
            return flood.ended;
        },
        30));
    std::lock_guard<std::mutex> lock(flood.mutex);
    EXPECT_FALSE(flood.complete);
    // The margin up to 64 MiB leaves room for what the kernel buffers and what was read before the
    // close took effect, yet stays far below the 512 MiB total.
    EXPECT_LT(flood.written, uint64_t(64) * 1024 * 1024);
    EXPECT_EQ(recorder->events.back(), "disconnected");
}

TEST_F(TlsSocketTest, ReadingWaitsForTheRunLoopAndADroppedConnectionEndsAtOnce)
{
    // Far more than TCP and the socket may hold between them.
    const uint64_t total = uint64_t(512) * 1024 * 1024;
    routeFlood(total);
    auto recorder = std::make_shared<SocketRecorder>();
    recorder->onEvent = [&](net::TlsSocket& s, const std::string& event) {
        if (event == "secured") s.write(std::string("GET /flood HTTP/1.1\n\n"));
    };
    auto socket = net::TlsSocket::make(recorder);
    ASSERT_TRUE(socket->connect("127.0.0.1", server.port()));
    // Returns at the first data. From here to the end the test does not run the run loop again, so
    // `received` stays as it is.
    ASSERT_TRUE(main().runUntil([&] { return !recorder->received.empty(); }, 20));

    // The run loop takes nothing now: the server must come to a halt within a piece and what
    // the kernel buffers on both sides, long before it has written everything.
    ASSERT_TRUE(waitForFlood([&] { return flood.ended || flood.heldFor(std::chrono::milliseconds(300)); }));
    {
        std::lock_guard<std::mutex> lock(flood.mutex);
        EXPECT_FALSE(flood.ended) << "the whole flood was read while the run loop took nothing";
        // What the server has written beyond the delivered bytes must fit in buffers along the
        // way, for which 64 MiB is a generous limit.
        EXPECT_LT(flood.written, recorder->received.size() + 64 * 1024 * 1024);
    }

    // Dropped while the server still has most of it to send: the connection goes at once, and
    // the server's next write fails.
    socket->close();
    // This wait does not run the run loop either, so the close must reach the connection without
    // help from the main thread.
    ASSERT_TRUE(waitForFlood([&] { return flood.ended; }));
    std::lock_guard<std::mutex> lock(flood.mutex);
    EXPECT_FALSE(flood.complete);
    EXPECT_LT(flood.written, total / 2);
}

}  // namespace
