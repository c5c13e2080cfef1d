// The embedded file server answering real HTTP requests over loopback: whole files, single
// ranges, HEAD, 404/405/416, regular files only, the bound address and the connection caps.

#include "Platform/Network/HttpFileServer.h"
#include "Platform/Network/InterfaceAddresses.h"
#include "Tests/Support/TestHome.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace {

// The copied headers sit in a plain std::map, so lookups are case-sensitive and the tests must
// spell each name as the server sends it.
struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};

// Each call opens its own session, so no check depends on a connection left over from an earlier
// one. Poco exceptions such as a refused connection or a timeout pass to the caller, and two tests
// below rely on that. An empty range sends no Range header at all.
Answer fetch(uint16_t port, const std::string& path, const std::string& range = "", const std::string& method = "GET",
             const std::string& host = "127.0.0.1")
{
    Poco::Net::HTTPClientSession session(host, port);
    // A server that never answers makes the call throw after ten seconds instead of hanging the
    // test run.
    session.setTimeout(Poco::Timespan(10, 0));
    Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    if (!range.empty()) request.set("Range", range);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    Answer a;
    a.status = int(response.getStatus());
    for (const auto& [k, v] : response) a.headers[k] = v;
    // An answer to HEAD has headers but no body, so body stays empty and the tests check
    // Content-Length instead.
    if (method != "HEAD") Poco::StreamCopier::copyToString(in, a.body);
    return a;
}

class HttpFileServerTest : public ::testing::Test {
protected:
    // The server is built but not started, because each test chooses the address it binds to.
    void SetUp() override
    {
        dir = testing_support::testHome() + "/served";
        std::filesystem::create_directories(dir);
        // The fixed seed gives the same bytes on every run, and random content makes a slice taken
        // at a wrong offset very unlikely to match.
        std::mt19937 random(7);
        content.resize(100000);
        for (char& c : content) c = char(random());
        file = dir + "/clip.mp4";
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before a request can read it.
        std::ofstream(file, std::ios::binary) << content;
        // The mapper is a literal lookup from request path to file path, and nullopt stands for an
        // unknown path. It takes the mutex because a test may add entries while the server is
        // running.
        server = std::make_unique<net::HttpFileServer>([this](const std::string& path) -> std::optional<std::string> {
            std::lock_guard<std::mutex> lock(mutex);
            ++mapperCalls;
            auto it = table.find(path);
            if (it == table.end()) return std::nullopt;
            return it->second;
        });
        // Written without the lock, since no test has started the server yet.
        table["/file/A"] = file;
    }

    std::string dir, file, content;
    std::mutex mutex;
    std::map<std::string, std::string> table;
    std::atomic<int> mapperCalls{0};
    // Declared last so that it is destroyed first: the mapper it holds uses the mutex, the table
    // and the counter above.
    std::unique_ptr<net::HttpFileServer> server;
};

TEST_F(HttpFileServerTest, WholeFilesAndSingleRanges)
{
    ASSERT_TRUE(server->start("127.0.0.1"));
    ASSERT_NE(server->port(), 0);
    const auto whole = fetch(server->port(), "/file/A");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);
    EXPECT_EQ(whole.headers.at("Content-Type"), "video/mp4");
    EXPECT_EQ(whole.headers.at("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.headers.at("Content-Length"), "100000");

    // Offsets are inclusive and clipped to the last byte, 99999. A suffix counts from the end: for
    // 500 bytes, 100000 - 500 = 99500 is the first offset. A suffix longer than the file still
    // answers 206 with all of it, while a start at 100000 is one past the end and gets 416.
    struct Case {
        const char* range;
        int status;
        const char* contentRange;  // nullptr: none
        // The slice of content the body must equal; length 0 means an empty body.
        size_t first, length;
    } cases[] = {
        {"bytes=0-1023", 206, "bytes 0-1023/100000", 0, 1024},
        {"bytes=99000-", 206, "bytes 99000-99999/100000", 99000, 1000},
        {"bytes=-500", 206, "bytes 99500-99999/100000", 99500, 500},
        {"bytes=-200000", 206, "bytes 0-99999/100000", 0, 100000},
        {"bytes=5-5", 206, "bytes 5-5/100000", 5, 1},
        {"bytes=90000-999999", 206, "bytes 90000-99999/100000", 90000, 10000},
        {"BYTES= 10-19", 206, "bytes 10-19/100000", 10, 10},
        // Not served as a range: the whole file.
        {"bytes=10-5", 200, nullptr, 0, 100000},
        {"bytes=0-1,5-6", 200, nullptr, 0, 100000},
        {"items=0-5", 200, nullptr, 0, 100000},
        {"bytes=x-5", 200, nullptr, 0, 100000},
        {"bytes=99999999999999999999-", 200, nullptr, 0, 100000},
        // Unsatisfiable.
        {"bytes=100000-", 416, "bytes */100000", 0, 0},
        {"bytes=100000-100005", 416, "bytes */100000", 0, 0},
        {"bytes=-0", 416, "bytes */100000", 0, 0},
    };
    for (const Case& c : cases) {
        auto a = fetch(server->port(), "/file/A", c.range);
        EXPECT_EQ(a.status, c.status) << c.range;
        if (c.contentRange) {
            // operator[] yields an empty string for a missing header, so its absence shows up as a
            // mismatch instead of an exception that ends the loop.
            EXPECT_EQ(a.headers["Content-Range"], c.contentRange) << c.range;
        } else {
            EXPECT_EQ(a.headers.count("Content-Range"), 0u) << c.range;
        }
        EXPECT_EQ(a.body, content.substr(c.first, c.length)) << c.range;
    }
}

TEST_F(HttpFileServerTest, HeadMethodsAndMissingFiles)
{
    ASSERT_TRUE(server->start("127.0.0.1"));
    // HEAD must report the same range headers as GET would: bytes 0 to 9 inclusive make a length
    // of 10.
    auto head = fetch(server->port(), "/file/A", "bytes=0-9", "HEAD");
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.headers["Content-Length"], "10");
    EXPECT_EQ(head.headers["Content-Range"], "bytes 0-9/100000");
    head = fetch(server->port(), "/file/A", "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["Content-Length"], "100000");

    // The path is one the mapper knows, so the refusal can only come from the method.
    EXPECT_EQ(fetch(server->port(), "/file/A", "", "POST").status, 405);
    EXPECT_EQ(fetch(server->port(), "/file/A", "", "DELETE").status, 405);
    EXPECT_EQ(fetch(server->port(), "/file/B").status, 404);
    // Normalised, this path would become /file/A and answer 200; the 404 shows that it is looked
    // up as sent.
    EXPECT_EQ(fetch(server->port(), "/file/A/../A").status, 404);  // only the mapper's names
    EXPECT_EQ(fetch(server->port(), "/").status, 404);

    // Regular files only, whatever the mapper answers: a folder, a pipe, a file that is gone.
    const std::string fifo = dir + "/pipe";
    // Opening a pipe for reading normally blocks until a writer appears, so a server that opened
    // it before checking its type would run into the timeout in fetch.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        // The server is already running, so the table is changed under the mapper's lock.
        std::lock_guard<std::mutex> lock(mutex);
        table["/folder"] = dir;
        table["/pipe"] = fifo;
        table["/gone"] = dir + "/gone.mp4";
        table["/sub.vtt"] = dir + "/sub.vtt";
    }
    std::ofstream(dir + "/sub.vtt") << "WEBVTT\n";
    EXPECT_EQ(fetch(server->port(), "/folder").status, 404);
    EXPECT_EQ(fetch(server->port(), "/pipe").status, 404);
    EXPECT_EQ(fetch(server->port(), "/gone").status, 404);
    auto vtt = fetch(server->port(), "/sub.vtt");
    EXPECT_EQ(vtt.status, 200);
    EXPECT_EQ(vtt.headers["Content-Type"], "text/vtt");
    EXPECT_EQ(vtt.body, "WEBVTT\n");
}

TEST_F(HttpFileServerTest, ListensOnlyOnItsAddress)
{
    ASSERT_TRUE(server->start("127.0.0.2"));
    EXPECT_EQ(server->address(), "127.0.0.2");
    EXPECT_EQ(fetch(server->port(), "/file/A", "", "GET", "127.0.0.2").status, 200);
    // A server bound to all interfaces would answer here too; the refused connection proves that
    // the bind is limited to one loopback address.
    EXPECT_THROW(fetch(server->port(), "/file/A", "", "GET", "127.0.0.1"), Poco::Exception);

    // An address that is not the machine's: a clear error, no server.
    net::HttpFileServer other([](const std::string&) { return std::nullopt; });
    fnd::ErrorPtr error;
    // The address belongs to a block reserved for documentation, so no machine should own it and
    // the bind fails. The error text must name it.
    EXPECT_FALSE(other.start("192.0.2.1", 0, &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("192.0.2.1"), std::string::npos);
    EXPECT_FALSE(other.isRunning());
    EXPECT_EQ(other.port(), 0);
    server->stop();
    EXPECT_FALSE(server->isRunning());
}

TEST_F(HttpFileServerTest, NoOtherListenerSharesItsPort)
{
    // With SO_REUSEPORT on both sockets the kernel would hand part of the connections to the
    // other listener; without it on ours, the other bind is refused.
    ASSERT_TRUE(server->start("127.0.0.1"));
    Poco::Net::ServerSocket intruder;
    // The two flags ask for address reuse and port reuse, so this socket is as willing to share as
    // it can be and the refusal is due to the server's own socket.
    EXPECT_THROW(intruder.bind(Poco::Net::SocketAddress("127.0.0.1", server->port()), true, true), Poco::Exception);
}

TEST_F(HttpFileServerTest, ConnectionsBeyondTheCapsAreTurnedAway)
{
    ASSERT_TRUE(server->start("127.0.0.1"));
    // Connections that send half a request hold a thread each; then the queue fills. Each of the
    // first ones is let reach its thread before the next, or a busy machine would still count
    // them as queued and turn away more than the caps say.
    std::vector<Poco::Net::StreamSocket> held;
    // Sends the request line but not the empty line that ends the headers, so the server has to
    // keep waiting. The 22 bytes are the 20 visible characters and spaces plus CR and LF.
    auto open = [&] {
        Poco::Net::StreamSocket s;
        s.connect(Poco::Net::SocketAddress("127.0.0.1", server->port()));
        s.sendBytes("GET /file/A HTTP/1.1\r\n", 22);
        // Poco socket copies share one underlying connection, so the copy in the vector keeps it
        // open after s goes out of scope.
        held.push_back(s);
    };
    // With i at 0 the wait lasts until one thread has started and the queue is empty, and so on up
    // to the thread cap. The deadline only ends the wait; a shortfall shows in the counts below.
    for (int i = 0; i < net::HttpFileServer::kMaxThreads; ++i) {
        open();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((server->startedThreads() < i + 1 || server->queuedConnections() > 0) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    // The threads are all taken, so kMaxQueued of these can wait and the other 4 are over the
    // caps.
    for (int i = 0; i < net::HttpFileServer::kMaxQueued + 4; ++i) open();
    // The ones over the caps are closed by the server at once: they turn readable (EOF or reset).
    auto countClosed = [&] {
        // The zero timeout makes this a snapshot. Connections still held stay silent, because the
        // server has no complete request to answer.
        int n = 0;
        for (auto& s : held)
            if (s.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR)) ++n;
        return n;
    };
    int closed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((closed = countClosed()) < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_GE(closed, 4);
    // One refusal more than the exact count is tolerated, but not a general turning away.
    EXPECT_LE(closed, 4 + 1);
    // No request was completed, so no path may have reached the mapper.
    EXPECT_EQ(mapperCalls.load(), 0);
    // Closing the clients' ends releases the threads that wait for the rest of a request.
    for (auto& s : held) s.close();
    // The server serves again once the held connections are gone.
    int status = 0;
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The first attempts may still meet a full queue, so the one-byte request is repeated until it
    // gets 206 or the deadline passes.
    while (status != 206 && std::chrono::steady_clock::now() < again) {
        try {
            status = fetch(server->port(), "/file/A", "bytes=0-0").status;
        } catch (const Poco::Exception&) {
            std::this_thread::yield();  // turned away while the queue drains
        }
    }
    EXPECT_EQ(status, 206);
}

TEST(InterfaceAddresses, TheWifiInterfaceIsAlsoEn0)
{
    // On Linux lo is the loopback interface, which gives en0 a known address to check without real
    // Wi-Fi hardware.
    net::InterfaceAddresses::setWifiInterface("lo");
    EXPECT_EQ(net::InterfaceAddresses::ipv4AddressOf("en0"), "127.0.0.1");
    bool loopbackFlag = false;
    // The flag stays false when no entry matches, so the one check covers both the presence of en0
    // in the list and its loopback bit.
    for (const auto& a : net::InterfaceAddresses::list())
        if (a.name == "en0" && a.address == "127.0.0.1") loopbackFlag = (a.flags & 0x8) != 0;  // IFF_LOOPBACK
    EXPECT_TRUE(loopbackFlag);
    net::InterfaceAddresses::setWifiInterface("no-such-interface");
    EXPECT_EQ(net::InterfaceAddresses::ipv4AddressOf("en0"), std::nullopt);
    net::InterfaceAddresses::setWifiInterface("");
    EXPECT_EQ(net::InterfaceAddresses::numericFamily("127.0.0.1"), net::InterfaceAddress::Family::IPv4);
    EXPECT_EQ(net::InterfaceAddresses::numericFamily("::1"), net::InterfaceAddress::Family::IPv6);
    // Only numeric literals have a family here; a host name gives nullopt even if it could be
    // resolved.
    EXPECT_EQ(net::InterfaceAddresses::numericFamily("localhost"), std::nullopt);
    EXPECT_EQ(net::InterfaceAddresses::lookupIPv4("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
