/*
 * Runs net::Connection loads against an in-process HttpTestServer and checks the exact sequence of
 * delegate calls, then does the same for the blocking net::loadText. A Recorder turns delegate
 * calls into lines of text, and the fixture starts a connection and pumps the main run loop until
 * that recorder is done. Server routes can stop at named gates, so a test holds an exchange half
 * way, acts on it, and then lets the rest go. Tests that expect silence call settle before their
 * last checks, because a call still queued by a worker would otherwise go unseen.
 */
#include "Platform/Network/Connection.h"
#include "Platform/Network/HttpTransport.h"

#include "Platform/Foundation/RunLoop.h"
#include "Tests/Platform/Network/HttpTestServer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nettest::HttpTestServer;
using nettest::ReceivedRequest;

namespace {

// Byte i is the letter at (i * 7 + i / 13) % 26, so byte 0 is 'a', byte 1 'h' and byte 13 'o' (92
// % 26 = 14). The i / 13 term stretches the repeat to 169 bytes. Neither 50000 nor 3000, the piece
// sizes used below, is a multiple of 169, so a piece lost or put in the wrong place changes the
// text.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 13) % 26);
    return s;
}

// Records every delegate call as a line ("response 200", "data", "finish", "fail -1001"); runs of
// data pieces collapse into one "data" line.
class Recorder : public net::ConnectionDelegate {
public:
    // The question is noted before it is answered, so "can-authenticate" appears in the events
    // even when handlesTrust is false and no challenge follows.
    bool canAuthenticateAgainstProtectionSpace(net::Connection&, const net::ProtectionSpace& space) override
    {
        note("can-authenticate");
        return space.isServerTrust() && handlesTrust;
    }
    // The challenge is stored and left unanswered. The load stays open until the test answers
    // through this pointer or cancels the connection.
    void didReceiveAuthenticationChallenge(net::Connection& c, std::shared_ptr<net::AuthenticationChallenge> ch) override
    {
        note("challenge");
        challenge = ch;
        if (onEvent) onEvent(c, "challenge");
    }
    void didReceiveResponse(net::Connection& c, const net::Response& r) override
    {
        note("response " + std::to_string(r.statusCode()));
        response = r;
        // A response starts the body afresh, so body holds just the bytes that came after the
        // latest head.
        body.clear();
        if (onEvent) onEvent(c, "response");
    }
    void didReceiveData(net::Connection& c, const fnd::Data& d) override
    {
        // Three pieces in a row give one "data" line but raise pieces to 3 and call onEvent three
        // times. Expected event lists therefore do not depend on how the body was split, while
        // tests about splitting read pieces. The hook runs after the append, so it sees the body
        // with the new bytes in it.
        if (events.empty() || events.back() != "data") note("data");
        body.append(d.begin(), d.end());
        ++pieces;
        if (onEvent) onEvent(c, "data");
    }
    void didFinishLoading(net::Connection&) override
    {
        // Neither ending calls onEvent: the hook hears of "challenge", "response" and "data", and
        // the end of a load shows in done.
        note("finish");
        done = true;
    }
    void didFailWithError(net::Connection&, const fnd::ErrorPtr& e) override
    {
        note("fail " + std::to_string(e->code));
        error = e;
        done = true;
    }

    // Adds one entry to modes for each entry in events, so the two lists can be matched by index.
    // offMainThread is set on the first call from another thread and is not reset, so one check at
    // the end covers the whole load.
    void note(std::string line)
    {
        if (!fnd::RunLoop::isMainThread()) offMainThread = true;
        modes.push_back(fnd::RunLoop::main().currentMode());
        events.push_back(std::move(line));
    }

    bool handlesTrust = true;
    // Runs inside the delegate call, with the connection at hand, which lets a test cancel a load
    // from within its own callback.
    std::function<void(net::Connection&, const std::string&)> onEvent;
    std::vector<std::string> events;
    std::vector<std::string> modes;
    std::shared_ptr<net::AuthenticationChallenge> challenge;
    std::optional<net::Response> response;
    std::string body;
    int pieces = 0;
    fnd::ErrorPtr error;
    // Set by finish or failure alone. A cancelled load leaves it false, so waiting for it after a
    // cancel would run into the time limit.
    bool done = false;
    bool offMainThread = false;
};

using Events = std::vector<std::string>;

// Holds no state of its own; each test makes its server and recorders locally. The helpers assume
// that the test runs on the main thread, since they pump the main loop there.
class ConnectionTest : public ::testing::Test {
protected:
    fnd::RunLoop& main() { return fnd::RunLoop::main(); }

    // Schedules before starting, so the mode is settled before the first delegate call can be
    // queued. The connection is returned so that the test can keep it alive and cancel it.
    std::shared_ptr<net::Connection> start(const net::Request& request, const std::shared_ptr<Recorder>& recorder,
                                           const std::string& mode = fnd::kCommonRunLoopModes)
    {
        auto connection = net::Connection::make(request, recorder);
        connection->scheduleInRunLoop(main(), mode);
        connection->start();
        return connection;
    }

    bool waitDone(const std::shared_ptr<Recorder>& r) { return main().runUntil([&] { return r->done; }, 20); }

    // Waits until every worker has returned, then runs what they posted: nothing can arrive later.
    void settle()
    {
        // The order matters: a worker may post its last calls just before it returns, so the queue
        // is run once more after the count has reached zero. A failed ASSERT leaves this helper
        // but not the test that called it.
        ASSERT_TRUE(main().runUntil([] { return net::detail::activeWorkerCount() == 0; }, 20));
        main().runPending();
    }

    // Sends a head, then the body in pieces that pass the gate "rest" one after another.
    static HttpTestServer::Route gatedBody(const std::string& first, const std::string& rest)
    {
        // The strings are captured by value because the route outlives the call that made it.
        // Content-Length covers both parts: "first piece" and "second piece" announce 11 + 12 = 23
        // bytes, so after the first 11 the client knows that 12 are missing and keeps waiting
        // while the gate is closed.
        return [first, rest](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer& server) {
            HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(first.size() + rest.size()) +
                                        "\r\n\r\n" + first);
            server.waitForGate("rest");
            HttpTestServer::send(s, rest);
        };
    }
};

TEST_F(ConnectionTest, DeliversHeadBodyAndFinishInOrderOnTheMainLoop)
{
    HttpTestServer server;
    const std::string big = pattern(300 * 1024);
    // The type is sent in mixed case with a quoted charset, and the check below expects plain
    // "text/plain": the parameter is dropped and the case folded. X-DTR-ItemId is likewise looked
    // up in lower case.
    server.route("/fixed", [&](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nContent-Type: Text/Plain; Charset=\"UTF-8\"\r\nX-DTR-ItemId: 42\r\n"
                                "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big);
    });
    server.route("/chunked", [&](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-DTR-ItemId: 42\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n");
        // 307200 bytes make six chunks of 50000 (size line "c350") and a last one of 7200
        // ("1c20"). The empty chunk sent after the loop marks the end of the body.
        for (size_t at = 0; at < big.size(); at += 50000) {
            std::string piece = big.substr(at, 50000);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            HttpTestServer::send(s, size + piece + "\r\n");
        }
        HttpTestServer::send(s, "0\r\n\r\n");
    });

    struct Case {
        const char* path;
        int64_t expectedLength;
    };
    // A chunked answer does not announce its length, so its expected length is -1, while the fixed
    // one reports 307200.
    for (const Case& c : {Case{"/fixed", int64_t(big.size())}, Case{"/chunked", -1}}) {
        SCOPED_TRACE(c.path);
        auto recorder = std::make_shared<Recorder>();
        auto connection = start(net::Request(server.url(c.path)), recorder);
        ASSERT_TRUE(waitDone(recorder));
        EXPECT_EQ(recorder->events, (Events{"response 200", "data", "finish"}));
        EXPECT_FALSE(recorder->offMainThread);
        EXPECT_EQ(recorder->body.size(), big.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 300 KiB;
        // the size check above gives the useful number.
        EXPECT_TRUE(recorder->body == big);
        ASSERT_TRUE(recorder->response);
        EXPECT_EQ(recorder->response->expectedContentLength(), c.expectedLength);
        EXPECT_EQ(recorder->response->mimeType(), "text/plain");
        EXPECT_EQ(recorder->response->valueForHeaderField("x-dtr-itemid"), "42");
        EXPECT_EQ(recorder->response->url(), server.url(c.path));
    }
}

TEST_F(ConnectionTest, ALongBodyReachesTheLoopInFewLargePiecesWithEveryByteInPlace)
{
    // A long body streamed in at once, then a shorter one of another pattern and an odd length, which reuses
    // what the first one's pieces left behind: none of its bytes may show through.
    const size_t longSize = 16 * 1024 * 1024;
    const std::string first = pattern(longSize);
    std::string second = pattern(300 * 1024 + 7);
    // Turns the letters to upper case. The first body is all lower case, so a single byte left
    // over from it in the second would fail the comparison.
    for (char& c : second) c = char(c - 'a' + 'A');
    HttpTestServer server;
    auto fixed = [](const std::string& body) {
        // Captures a pointer, so the route holds no copy of the 16 MiB body. The string handed to
        // fixed or chunked must therefore outlive the requests to that route, as first and second
        // do.
        return [b = &body](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
            const std::string& body = *b;
            HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        };
    };
    auto chunked = [](const std::string& body) {
        return [b = &body](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
            const std::string& body = *b;
            std::string wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            for (size_t at = 0; at < body.size(); at += 50000) {
                char size[16];
                // The size line has to match what substr returns, which is shorter at the end:
                // 16777216 bytes leave 27216 after 335 full chunks, sent as "6a50". Without the
                // min, the last chunk would announce bytes that do not follow.
                std::snprintf(size, sizeof size, "%zx\r\n", std::min<size_t>(50000, body.size() - at));
                wire += size + body.substr(at, 50000) + "\r\n";
            }
            HttpTestServer::send(s, wire + "0\r\n\r\n");
        };
    };
    server.route("/fixed-long", fixed(first));
    server.route("/fixed-short", fixed(second));
    server.route("/chunked-long", chunked(first));
    server.route("/chunked-short", chunked(second));

    // body is a reference to first or second, so the table copies neither string and is valid as
    // long as they are.
    struct Case {
        const char* path;
        const std::string& body;
    };
    for (const Case& c : {Case{"/fixed-long", first}, Case{"/fixed-short", second}, Case{"/chunked-long", first},
                          Case{"/chunked-short", second}}) {
        SCOPED_TRACE(c.path);
        auto recorder = std::make_shared<Recorder>();
        auto connection = start(net::Request(server.url(c.path)), recorder);
        ASSERT_TRUE(waitDone(recorder));
        EXPECT_EQ(recorder->events, (Events{"response 200", "data", "finish"}));
        ASSERT_EQ(recorder->body.size(), c.body.size());
        EXPECT_TRUE(recorder->body == c.body);
        // Read 64 KiB at a time and handed on per read, the long body took at least 256 hops to the loop; gathered
        // while it streams in, it takes far fewer (a pause on a busy machine adds one each).
        if (c.body.size() == longSize) {
            // 16 MiB in at most 128 pieces means an average of at least 128 KiB each, twice the 64
            // KiB of a single read. The short body is left out, as its few pieces say little about
            // gathering.
            EXPECT_LE(recorder->pieces, 128);
        }
    }
}

TEST_F(ConnectionTest, ABodyArrivingInSmallPartsIsHandedOnWithoutIdleRoom)
{
    // The body comes in parts that each wait for the last to reach the loop, so that every read is handed on
    // before its piece is full. A piece waiting for the loop must hold what was read, not the room it was read
    // into: a busy loop keeps every piece alive until it runs, and room kept with each would be many times the body.
    constexpr size_t kParts = 48, kPart = 3000;
    const std::string body = pattern(kParts * kPart);
    HttpTestServer server;
    // Part 0 goes out at once and part i waits for gate "f<i>" or "c<i>". The letter keeps the
    // gates of the two runs apart, since both use the same server and a gate opened in the first
    // run must not release a part in the second.
    auto paced = [&body](bool chunked) {
        return [&body, chunked](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer& server) {
            HttpTestServer::send(s, chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                            : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                                  "\r\n\r\n");
            for (size_t i = 0; i < kParts; ++i) {
                if (i > 0) server.waitForGate(std::string(chunked ? "c" : "f") + std::to_string(i));
                const std::string part = body.substr(i * kPart, kPart);
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                HttpTestServer::send(s, chunked ? size + part + "\r\n" : part);
            }
            if (chunked) HttpTestServer::send(s, "0\r\n\r\n");
        };
    };
    server.route("/fixed", paced(false));
    server.route("/chunked", paced(true));

    // The room of each piece, as the delegate gets it.
    struct Rooms : Recorder {
        // Sum of the capacities of the pieces received. For the 144000-byte body the limit below
        // is 144000 + 262144 = 406144, whereas 48 pieces that each kept 256 KiB of room would add
        // up to 12582912.
        size_t room = 0;
        void didReceiveData(net::Connection& c, const fnd::Data& d) override
        {
            room += d.capacity();
            // The base call comes last, because it fires onEvent, which lets the server send the
            // next part.
            Recorder::didReceiveData(c, d);
        }
    };
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "fixed length");
        auto recorder = std::make_shared<Rooms>();
        // Each part that reached the loop lets the next one go.
        recorder->onEvent = [&server, chunked, r = recorder.get()](net::Connection&, const std::string& event) {
            // body.size() / kPart is the number of whole parts received: after 3000 bytes it is 1,
            // which opens "f1" for part 1. A part that arrives in two reads opens the right gate
            // on the second one, and the final 48 names a gate no part waits for. The hook holds a
            // raw pointer because the recorder owns the hook, and a shared one would keep the
            // recorder alive for good.
            if (event == "data")
                server.openGate(std::string(chunked ? "c" : "f") + std::to_string(r->body.size() / kPart));
        };
        auto connection = start(net::Request(server.url(chunked ? "/chunked" : "/fixed")), recorder);
        ASSERT_TRUE(waitDone(recorder));
        ASSERT_TRUE(recorder->body == body);
        EXPECT_GE(recorder->pieces, int(kParts) / 2);  // the parts did come one at a time
        // At most one piece of idle room (the last, read into a kept buffer) beyond the bytes themselves.
        EXPECT_LE(recorder->room, body.size() + 256 * 1024);
    }
}

TEST_F(ConnectionTest, DeliversOnlyWhileTheLoopRunsInAScheduledMode)
{
    HttpTestServer server;
    server.route("/hello", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::respond(s, 200, "hello");
    });
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(net::Request(server.url("/hello")), recorder, "net-test");

    settle();  // in the default mode: the exchange is over, its calls wait
    EXPECT_TRUE(recorder->events.empty());

    // The workers have returned by now, so what is delivered from here on was queued earlier and
    // held back by the mode alone. The same owner pointer is passed to push and pop.
    main().pushMode("net-test", this);
    ASSERT_TRUE(waitDone(recorder));
    main().popMode("net-test", this);
    EXPECT_EQ(recorder->events, (Events{"response 200", "data", "finish"}));
    EXPECT_EQ(recorder->modes, (Events{"net-test", "net-test", "net-test"}));
    EXPECT_EQ(recorder->body, "hello");
}

// No mode is pushed, so the wait runs the loop in its default mode. If the second
// scheduleInRunLoop replaced the first instead of adding to it, the calls would stay queued and
// the wait would run out.
TEST_F(ConnectionTest, SchedulingInDefaultAndTrackingDeliversInBoth)
{
    HttpTestServer server;
    server.route("/hello", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::respond(s, 200, "hello");
    });
    auto recorder = std::make_shared<Recorder>();
    auto connection = net::Connection::make(net::Request(server.url("/hello")), recorder);
    connection->scheduleInRunLoop(main(), fnd::kDefaultRunLoopMode);
    connection->scheduleInRunLoop(main(), fnd::kTrackingRunLoopMode);
    connection->start();
    ASSERT_TRUE(waitDone(recorder)) << "the default mode must stay scheduled";
    EXPECT_EQ(recorder->events, (Events{"response 200", "data", "finish"}));
}

TEST_F(ConnectionTest, SendsMethodHeadersAndBody)
{
    HttpTestServer server;
    server.route("/echo", [](const ReceivedRequest& r, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::respond(s, 201, r.method + " " + r.body);
    });
    net::Request request(server.url("/echo?x=1"));
    request.setMethod("POST");
    request.setValueForHeaderField("application/json", "Content-Type");
    request.setValueForHeaderField("bytes=10-", "Range");
    const std::string json = R"({"method":"ping"})";
    request.setBody(fnd::Data(json.begin(), json.end()));
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(request, recorder);
    ASSERT_TRUE(waitDone(recorder));

    EXPECT_EQ(recorder->events, (Events{"response 201", "data", "finish"}));
    EXPECT_EQ(recorder->body, "POST " + json);
    ASSERT_EQ(server.requestCount(), 1u);
    ReceivedRequest received = server.requests()[0];
    EXPECT_EQ(received.target, "/echo?x=1");
    EXPECT_EQ(received.headers["content-type"], "application/json");
    EXPECT_EQ(received.headers["range"], "bytes=10-");
    // The request sets neither Content-Length nor Host, so these two checks cover what the loader
    // adds itself: "17" for the 17 bytes of JSON, and the host with its port.
    EXPECT_EQ(received.headers["content-length"], std::to_string(json.size()));
    EXPECT_EQ(received.headers["host"], "127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(ConnectionTest, FailuresCarryTheirURLErrorCodes)
{
    HttpTestServer server;
    // No test step opens the gate "never", so the handler keeps the socket open without answering
    // and the client's own time limit has to end the load.
    server.route("/stall", [](const ReceivedRequest&, Poco::Net::StreamSocket&, HttpTestServer& srv) {
        srv.waitForGate("never");
    });
    server.route("/stall-body", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer& srv) {
        HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        srv.waitForGate("never");
    });
    server.route("/truncated", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..");
    });
    // The size line "64" is hexadecimal and promises 100 bytes, of which 10 come before the
    // connection ends. The next route sends its 10-byte chunk ("a") whole but leaves out the
    // closing "0" chunk, which must count as a lost connection too, not as a finished body.
    server.route("/chunk-cut", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\nonly ten..");
    });
    server.route("/chunk-unended", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nonly ten..\r\n");
    });
    // "zz" is not a hexadecimal size. The head is already delivered when the body is read, so the
    // expected events are a response and then a parse failure.
    server.route("/chunk-garbled", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::send(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n");
    });
    server.route("/close", [](const ReceivedRequest&, Poco::Net::StreamSocket&, HttpTestServer&) {});
    // Status lines that are not HTTP/1.x with a status from 100 to 599: once taken as answers.
    const std::pair<const char*, const char*> badHeads[] = {
        {"/status-minus-one", "HTTP/1.1 -1 Odd\r\nContent-Length: 0\r\n\r\n"},
        {"/status-600", "HTTP/1.1 600 Odd\r\nContent-Length: 0\r\n\r\n"},
        {"/status-99", "HTTP/1.1 099 Odd\r\nContent-Length: 0\r\n\r\n"},
        {"/version-2", "HTTP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"/version-other", "ICY/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const auto& [path, head] : badHeads) {
        // A lambda cannot capture a structured binding before C++20, so the head is copied into a
        // named string first.
        const std::string text = head;
        server.route(path, [text](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
            HttpTestServer::send(s, text);
        });
    }
    testing_support::RefusingPort refusing;
    const uint16_t closedPort = refusing.port();

    struct Case {
        std::string url;
        int64_t code;
        Events events;
    };
    std::vector<Case> cases = {
        {server.url("/stall"), fnd::kURLErrorTimedOut, {"fail -1001"}},
        {server.url("/stall-body"), fnd::kURLErrorTimedOut, {"response 200", "data", "fail -1001"}},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", fnd::kURLErrorCannotConnectToHost, {"fail -1004"}},
        {server.url("/truncated"), fnd::kURLErrorNetworkConnectionLost, {"response 200", "data", "fail -1005"}},
        {server.url("/chunk-cut"), fnd::kURLErrorNetworkConnectionLost, {"response 200", "data", "fail -1005"}},
        {server.url("/chunk-unended"), fnd::kURLErrorNetworkConnectionLost, {"response 200", "data", "fail -1005"}},
        {server.url("/chunk-garbled"), net::kURLErrorCannotParseResponse, {"response 200", "fail -1017"}},
        {server.url("/close"), fnd::kURLErrorNetworkConnectionLost, {"fail -1005"}},
        {"ftp://127.0.0.1/file", net::kURLErrorUnsupportedURL, {"fail -1002"}},
    };
    // Adds the five bad heads to the nine cases above. Their events hold no "response" line: a
    // head that fails to parse must not reach the delegate as an answer.
    for (const auto& [path, head] : badHeads) cases.push_back({server.url(path), net::kURLErrorCannotParseResponse, {"fail -1017"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A short idle limit where the time-out is the point, a generous one elsewhere. A stalled body
        // needs its head and first bytes to come within the limit: on a busy machine they can take
        // longer than a short one, and the call then rightly times out before them; it is asked again
        // with twice the limit until they come in time.
        std::shared_ptr<Recorder> recorder;
        std::shared_ptr<net::Connection> connection;
        // Time-out cases start at 0.3 and double through 0.6, 1.2, 2.4, 4.8 and 9.6 to 19.2, where
        // the check on limit ends the loop whatever came. Other cases start at 20 and make one
        // pass. The checks after the loop look at the last pass.
        for (double limit = c.code == fnd::kURLErrorTimedOut ? 0.3 : 20;; limit *= 2) {
            recorder = std::make_shared<Recorder>();
            net::Request request(c.url);
            request.setTimeoutInterval(limit);
            connection = start(request, recorder);
            ASSERT_TRUE(waitDone(recorder));
            // Of the cases here this can hold for "/stall-body" alone, the one time-out that
            // expects more than one event. For "/stall" a bare "fail -1001" is the right result,
            // so it is not asked again.
            const bool bodyStalledBeforeItsHead = c.events.size() > 1 && c.code == fnd::kURLErrorTimedOut &&
                                                  recorder->events == Events{"fail -1001"};
            if (!bodyStalledBeforeItsHead || limit > 10) break;
        }
        EXPECT_EQ(recorder->events, c.events);
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->domain, fnd::kURLErrorDomain);
        EXPECT_EQ(recorder->error->code, c.code);
        EXPECT_EQ(recorder->error->userInfo[fnd::kErrorFailingURLKey].asString(), c.url);
        EXPECT_FALSE(recorder->error->localizedDescription().empty());
    }
}

TEST_F(ConnectionTest, NoCallAfterCancelBeforeOrDuringTheLoad)
{
    HttpTestServer server;
    server.route("/gated", gatedBody("first piece", "second piece"));

    // Cancelled right after start, and from inside the head and the first data piece.
    struct Case {
        std::string when;
        Events expected;
    };
    const std::vector<Case> cases = {
        {"start", {}}, {"response", {"response 200"}}, {"data", {"response 200", "data"}}};
    std::vector<std::shared_ptr<Recorder>> recorders;
    // Keeps the cancelled connections alive until the last check, so that the silence is due to
    // cancel and not to their destruction.
    std::vector<std::shared_ptr<net::Connection>> connections;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        auto recorder = std::make_shared<Recorder>();
        recorder->onEvent = [when = c.when](net::Connection& connection, const std::string& event) {
            if (event == when) connection.cancel();
        };
        auto connection = start(net::Request(server.url("/gated")), recorder);
        // In the "start" case the loop has not run since the start, so no delegate call has been
        // made and the expected list is empty. The other two cancel from inside their callback;
        // they wait for isCancelled, since done stays false after a cancel.
        if (c.when == "start")
            connection->cancel();
        else
            ASSERT_TRUE(main().runUntil([&] { return connection->isCancelled(); }, 20));
        // One owner means that the local pointer is the last one. This has to be checked before
        // the push_back below, which adds a second owner.
        EXPECT_EQ(recorder.use_count(), 1) << "the connection releases its delegate on cancel";
        recorders.push_back(recorder);
        connections.push_back(connection);
    }
    server.openGate("rest");  // the rest of each body and its end would follow now
    settle();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].when);
        EXPECT_EQ(recorders[i]->events, cases[i].expected);
        EXPECT_FALSE(recorders[i]->done);
    }
}

TEST_F(ConnectionTest, CancelDuringTheBodyStopsCallsForGood)
{
    HttpTestServer server;
    server.route("/gated", gatedBody("first piece", "second piece"));
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(net::Request(server.url("/gated")), recorder);
    ASSERT_TRUE(main().runUntil([&] { return recorder->pieces > 0; }, 20));
    connection->cancel();
    server.openGate("rest");  // the rest of the body and the end would follow now
    // Waits until the server has finished with the connection, so the second piece has had its
    // chance to go out. Checking right after the gate opens could pass just because nothing had
    // arrived yet.
    ASSERT_TRUE(main().runUntil([&] { return server.finishedConnections() == 1; }, 20));
    settle();
    EXPECT_EQ(recorder->events, (Events{"response 200", "data"}));
    EXPECT_EQ(recorder->body, "first piece");
}

// A plain exchange must not take a share of the library's process-wide TLS client context: the
// tracker's set-up replaces that context from its own thread while loads run, and an exchange
// holding the old one then released a context that was being swapped under it (a crash seen
// when a download and the tracker's first contact overlapped).
TEST_F(ConnectionTest, APlainExchangeHoldsNoShareOfTheProcesssTlsContext)
{
    Poco::Net::Context::Ptr context =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, Poco::Net::Context::Params());
    Poco::Net::SSLManager::instance().initializeClient(nullptr, nullptr, context);
    // The count is taken after the manager has its share and compared with itself later, so the
    // test does not depend on how many shares the library keeps.
    const int shares = context->referenceCount();

    HttpTestServer server;
    server.route("/gated", gatedBody("first piece", "second piece"));
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(net::Request(server.url("/gated")), recorder);
    ASSERT_TRUE(main().runUntil([&] { return recorder->pieces > 0; }, 20));
    EXPECT_EQ(context->referenceCount(), shares);  // the exchange is under way, its body half sent
    server.openGate("rest");
    ASSERT_TRUE(waitDone(recorder));
    EXPECT_EQ(recorder->body, "first piecesecond piece");
}

// --- HTTPS ---------------------------------------------------------------------------------------

TEST_F(ConnectionTest, TrustChallengeAnsweredLaterGatesTheRequest)
{
    HttpTestServer server(true);
    server.route("/hello", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::respond(s, 200, "secure hello");
    });
    // Marks the time before the trust answer as one in which no request should come. earlyRequests
    // is checked against zero at the end, in addition to the request count read while the
    // challenge is open.
    server.setRequestsExpected(false);
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(net::Request(server.url("/hello")), recorder);

    ASSERT_TRUE(main().runUntil([&] { return recorder->challenge != nullptr; }, 20));
    const net::AuthenticationChallenge& challenge = *recorder->challenge;
    EXPECT_TRUE(challenge.protectionSpace().isServerTrust());
    EXPECT_EQ(challenge.protectionSpace().host(), "127.0.0.1");
    EXPECT_EQ(challenge.protectionSpace().port(), server.port());
    ASSERT_TRUE(challenge.serverTrust());
    ASSERT_GE(challenge.serverTrust()->certificateCount(), 1u);
    EXPECT_EQ(challenge.serverTrust()->certificateAtIndex(0), nettest::serverCertificateDer());

    // The handshake is done on both ends, and the answer is still open (an alert would be up).
    ASSERT_TRUE(main().runUntil([&] { return server.handshakes() == 1; }, 20));
    main().runPending();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(recorder->done);

    // Must come before the answer is posted: once the credential is used the request can reach the
    // server at any moment, and it would arrive while still marked as not expected.
    server.setRequestsExpected(true);
    // Answers from a later turn of the loop, well after the delegate call that brought the
    // challenge has returned. The closure holds its own share of the challenge.
    main().perform([challenge = recorder->challenge] { challenge->useCredential(); });
    ASSERT_TRUE(waitDone(recorder));
    EXPECT_EQ(recorder->events, (Events{"can-authenticate", "challenge", "response 200", "data", "finish"}));
    EXPECT_EQ(recorder->body, "secure hello");
    EXPECT_EQ(server.earlyRequests(), 0);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ConnectionTest, RefusedOrUnhandledTrustFailsWithoutSendingTheRequest)
{
    HttpTestServer server(true);
    server.route("/hello", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::respond(s, 200, "secure hello");
    });

    struct Case {
        const char* name;
        bool handlesTrust;
        net::ChallengeDisposition answer;
        Events events;
    };
    const std::vector<Case> cases = {
        {"reject", true, net::ChallengeDisposition::RejectProtectionSpace,
         {"can-authenticate", "challenge", "fail -1202"}},
        {"cancel", true, net::ChallengeDisposition::CancelAuthenticationChallenge,
         {"can-authenticate", "challenge", "fail -999"}},
        {"not handled", false, net::ChallengeDisposition::UseCredential, {"can-authenticate", "fail -1202"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<Recorder>();
        recorder->handlesTrust = c.handlesTrust;
        auto connection = start(net::Request(server.url("/hello")), recorder);
        // With handlesTrust false no challenge is issued, so waiting for one would run out of
        // time; the answer in that row is not used. Declining the question and rejecting the
        // protection space both end in -1202, while cancelling the challenge gives -999.
        if (c.handlesTrust) {
            ASSERT_TRUE(main().runUntil([&] { return recorder->challenge != nullptr; }, 20));
            main().perform([ch = recorder->challenge, answer = c.answer] { ch->answer(answer); });
        }
        ASSERT_TRUE(waitDone(recorder));
        EXPECT_EQ(recorder->events, c.events);
    }
    // The request count is read once all workers have returned, so a request sent late by one of
    // the three loads would still be counted.
    settle();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ConnectionTest, CancelWhileTheChallengeIsOpenEndsQuietly)
{
    HttpTestServer server(true);
    auto recorder = std::make_shared<Recorder>();
    auto connection = start(net::Request(server.url("/hello")), recorder);
    ASSERT_TRUE(main().runUntil([&] { return recorder->challenge != nullptr; }, 20));
    connection->cancel();
    settle();  // the worker waiting for the answer has returned
    recorder->challenge->useCredential();  // a late answer changes nothing
    settle();
    // Cancelling the connection leaves no "fail" line, unlike answering the challenge with
    // CancelAuthenticationChallenge, which reports -999 to the delegate.
    EXPECT_EQ(recorder->events, (Events{"can-authenticate", "challenge"}));
    EXPECT_EQ(server.requestCount(), 0u);
}

// --- synchronous text load ------------------------------------------------------------------------

TEST(LoadTextTest, TextOrTheErrorItsCallersBranchOn)
{
    HttpTestServer server;
    server.route("/styleSheet", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        // The literal is split before "d" because a hex escape takes as many hex digits as follow:
        // "\xA9d" would be read as one escape. The two bytes C3 A9 are one UTF-8 letter, so a
        // correct load returns them unchanged.
        HttpTestServer::respond(s, 200, "body { color: r\xC3\xA9" "d; }");
    });
    server.route("/empty", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::respond(s, 200, "");
    });
    server.route("/binary", [](const ReceivedRequest&, Poco::Net::StreamSocket& s, HttpTestServer&) {
        HttpTestServer::respond(s, 200, "\xFF\xFE\xC3");
    });
    testing_support::RefusingPort refusing;
    const uint16_t closedPort = refusing.port();

    // Starts with an error already set, so the null check after the load proves that success
    // clears the caller's pointer and does not just leave it alone.
    fnd::ErrorPtr error = fnd::Error::make("stale", 1);
    EXPECT_EQ(net::loadText(server.url("/styleSheet"), &error), "body { color: r\xC3\xA9" "d; }");
    EXPECT_EQ(error, nullptr);

    struct Case {
        std::string url;
        const char* domain;
        int64_t code;
    };
    // An empty answer with status 200 gives the same error as a missing page, so a caller cannot
    // take it for an empty text. The bytes FF FE C3 are not valid UTF-8 and get the encoding
    // error, and a refused connection keeps its URL error domain instead of being turned into a
    // file error.
    const std::vector<Case> cases = {
        {server.url("/missing"), fnd::kFileErrorDomain, fnd::kFileReadUnknownError},
        {server.url("/empty"), fnd::kFileErrorDomain, fnd::kFileReadUnknownError},
        {server.url("/binary"), fnd::kFileErrorDomain, net::kFileReadInapplicableStringEncodingError},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/styleSheet", fnd::kURLErrorDomain,
         fnd::kURLErrorCannotConnectToHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        fnd::ErrorPtr e;
        EXPECT_FALSE(net::loadText(c.url, &e));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->domain, c.domain);
        EXPECT_EQ(e->code, c.code);
    }
}

}  // namespace
