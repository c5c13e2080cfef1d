// The local media server peer that the client's tests rely on: one port for plain HTTP and
// TLS, its pin, "/verify" and its answers, the "/json-1.0" envelope and its checks, gates,
// stop and restart, and its DNS-SD announcement in the in-process registry.

#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Server/Foundation/PasswordDerivation.h"
#include "Server/Foundation/ProtocolConstants.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/StreamCopier.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

// One answer copied out of its session, so the values stay usable after the connection that
// brought them is gone.
struct Reply {
    int status = 0;
    std::string body;
};

// Gives every test a freshly started server, a reset DNS-SD registry and a TLS client context.
// Tests that need another configuration stop this server and build their own.
class MediaServerPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the client context below is made, and is paired with the
        // uninitializeSSL in TearDown.
        Poco::Net::initializeSSL();
        net::DnsSd::resetForTesting();
        server = std::make_unique<peers::MediaServer>();
        server->start();
        Poco::Net::Context::Params params;
        // The handshake succeeds whatever certificate the server presents; a test that cares who
        // answered compares the pin instead.
        params.verificationMode = Poco::Net::Context::VERIFY_NONE;
        clientContext = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    }
    void TearDown() override
    {
        // The server goes first, while the registry and the SSL library it uses are still in
        // place.
        server.reset();
        net::DnsSd::resetForTesting();
        Poco::Net::uninitializeSSL();
    }

    // Sends one request on a connection of its own and blocks until the whole answer is read.
    // Network errors leave as Poco exceptions, which the tests for closed and refused connections
    // depend on. presentedPin is filled only for TLS requests.
    Reply request(bool tls, const std::string& method, const std::string& path, const std::string& body = {},
                  std::string* presentedPin = nullptr)
    {
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (tls)
            session = std::make_unique<Poco::Net::HTTPSClientSession>("127.0.0.1", server->port(), clientContext);
        else
            session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", server->port());
        session->setTimeout(Poco::Timespan(10, 0));
        Poco::Net::HTTPRequest rq(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
        // Type and length have to be set before sendRequest, which writes the headers out. A
        // request without a body carries neither.
        if (!body.empty()) {
            rq.setContentType("application/json");
            rq.setContentLength(std::streamsize(body.size()));
        }
        session->sendRequest(rq) << body;
        Poco::Net::HTTPResponse rs;
        std::istream& in = session->receiveResponse(rs);
        Reply reply;
        reply.status = rs.getStatus();
        // The stream belongs to the session, so the body is read to its end before the session
        // goes out of scope.
        Poco::StreamCopier::copyToString(in, reply.body);
        // The cast holds only because tls chose the HTTPS session above.
        if (presentedPin && tls) {
            auto cert = static_cast<Poco::Net::HTTPSClientSession&>(*session).serverCertificate();
            *presentedPin = pinOf(cert);
        }
        return reply;
    }

    // Computes the pin independently of the server: SHA-1, in hex, over the certificate's DER
    // bytes followed by one suffix byte. Without that byte the result would be the certificate's
    // ordinary fingerprint and would not match server->pin().
    static std::string pinOf(const Poco::Net::X509Certificate& cert)
    {
        // With a null output i2d_X509 only reports the length. The second call writes the bytes
        // and moves the pointer it is given, hence the separate variable instead of der.data().
        int length = i2d_X509(const_cast<X509*>(cert.certificate()), nullptr);
        std::vector<uint8_t> der(static_cast<size_t>(length));
        unsigned char* out = der.data();
        i2d_X509(const_cast<X509*>(cert.certificate()), &out);
        der.push_back(Orvane::Foundation::ProtocolConstants::certificateHashSuffixByte);
        return peers::sha1Hex(der.data(), der.size());
    }

    // Posts a body to the envelope over TLS and parses the answer. Status 200 is expected for
    // failed calls too, since their errors travel in errorCode; an answer that is not JSON makes
    // the parse throw.
    Json::Value call(const std::string& body)
    {
        Reply reply = request(true, "POST", "/json-1.0", body);
        EXPECT_EQ(reply.status, 200);
        Json::Value v;
        std::istringstream in(reply.body);
        in >> v;
        return v;
    }

    // Builds a request envelope whose params are null. The clientInfo is passed in whole, so a
    // test can hand over a damaged one.
    static std::string callBody(const std::string& method, Json::Value clientInfo)
    {
        Json::Value body;
        body["method"] = method;
        body["params"] = Json::nullValue;
        body["clientInfo"] = std::move(clientInfo);
        return Json::FastWriter().write(body);
    }

    // Fills in all the members the server checks for, as null where there is no value. The
    // difference matters: a null verification is accepted while no proof is required, but a
    // missing one is answered with "Invalid clientInfo".
    static Json::Value clientInfo(Json::Value password = Json::nullValue, Json::Value verification = Json::nullValue)
    {
        Json::Value info;
        info["version"] = 2.5;
        info["clientId"] = "client-1";
        info["deviceName"] = "Test Device";
        info["userName"] = Json::nullValue;
        info["password"] = std::move(password);
        info["verification"] = std::move(verification);
        return info;
    }

    std::unique_ptr<peers::MediaServer> server;
    Poco::Net::Context::Ptr clientContext;
};

TEST_F(MediaServerPeerTest, OnePortServesPlainAndTlsAndPresentsItsPin)
{
    // The id is sent hashed: 9 characters of prefix and 40 of hex make a body of 49.
    const std::string expected = "ServerId=" + peers::sha1Hex(std::string("SRV-1"));
    Reply plain = request(false, "GET", "/verify");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, expected);

    std::string presented;
    Reply secure = request(true, "GET", "/verify", {}, &presented);
    EXPECT_EQ(secure.body, expected);
    EXPECT_EQ(presented, server->pin());
    // SHA-1 gives 20 bytes, so 40 hex digits.
    EXPECT_EQ(server->pin().size(), 40u);

    auto entries = server->log().entries("/verify");
    // An ASSERT, because the next lines index both entries. They stand in arrival order, the plain
    // request first.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].tls);
    EXPECT_TRUE(entries[1].tls);
    EXPECT_EQ(request(false, "GET", "/nothing-here").status, 404);
}

// A mode set with setVerifyMode stays until it is changed, while a queued answer serves one
// request and then gives way to the mode.
TEST_F(MediaServerPeerTest, VerifyAnswersFollowModesAndOneShotAnswers)
{
    using K = peers::VerifyAnswer::Kind;
    const std::string normal = "ServerId=" + peers::sha1Hex(std::string("SRV-1"));
    struct Case {
        peers::VerifyAnswer answer;
        int status;
        std::string body;
    };
    // The normal body has 49 characters, so PadTo 1024 adds 975 spaces, and NoPrefix drops the 9
    // characters of "ServerId=" to leave the bare hash. Status500 still carries the normal body,
    // so the status alone tells it from a good answer.
    const Case cases[] = {
        {{K::Status404, 0}, 404, ""},
        {{K::LeadingChar, 0}, 200, "#" + normal},
        {{K::PadTo, 1024}, 200, normal + std::string(1024 - normal.size(), ' ')},
        {{K::Status500, 0}, 500, normal},
        {{K::TrailingNewline, 0}, 200, normal + "\n"},
        {{K::NoPrefix, 0}, 200, normal.substr(9)},
    };
    for (const Case& c : cases) {
        server->setVerifyMode(c.answer);
        Reply r = request(false, "GET", "/verify");
        EXPECT_EQ(r.status, c.status) << int(c.answer.kind);
        EXPECT_EQ(r.body, c.body) << int(c.answer.kind);
    }
    // A default VerifyAnswer restores the normal answer, which the second request below relies on.
    server->setVerifyMode({});
    server->queueVerifyAnswer({K::WrongId, 0});
    EXPECT_NE(request(false, "GET", "/verify").body, normal);
    EXPECT_EQ(request(false, "GET", "/verify").body, normal) << "a one-shot answer is used once";

    // The connection ends without a response, so the failure shows up in the client as an
    // exception and not as a status.
    server->queueVerifyAnswer({K::Close, 0});
    EXPECT_THROW(request(false, "GET", "/verify"), Poco::Exception);
}

TEST_F(MediaServerPeerTest, JsonEnvelopeChecksAnswerTheirErrors)
{
    // The handler returns what the server passed it about the call, so the result shows that the
    // TLS flag and the clientInfo reach handlers.
    server->handleMethod("echo", [](const peers::JsonCall& c) {
        Json::Value result;
        result["tls"] = c.tls;
        result["clientId"] = c.clientInfo["clientId"];
        return peers::JsonAnswer::withResult(result);
    });

    Json::Value ok = call(callBody("echo", clientInfo()));
    EXPECT_EQ(ok["errorCode"].asInt(), 0);
    EXPECT_TRUE(ok["result"]["tls"].asBool());
    EXPECT_EQ(ok["result"]["clientId"].asString(), "client-1");
    EXPECT_EQ(ok["serverInfo"]["id"].asString(), "SRV-1");
    EXPECT_EQ(ok["serverInfo"]["serverPasswordSalt"].asString(), "s4lt-0001");
    // A successful answer leaves the member out altogether instead of sending it as null or empty.
    EXPECT_FALSE(ok.isMember("errorMessage"));

    // Removed, not set to null: clientInfo() already sends null here and the call above succeeded
    // with it.
    Json::Value incomplete = clientInfo();
    incomplete.removeMember("verification");
    struct Case {
        std::string body;
        int code;
        std::string message;
    };
    // The first body is not JSON, the second is JSON but no object, and the third is an object
    // without a method. Its null params are not the cause, as callBody sends the same. The last
    // two are well-formed envelopes that fail on their content.
    const Case cases[] = {
        {"not json", -1, "Malformed request"},
        {"[1,2]", -1, "Malformed request"},
        {R"({"params":null})", -1, "Malformed request"},
        {callBody("echo", incomplete), -1, "Invalid clientInfo"},
        {callBody("noSuchMethod", clientInfo()), -2, "Unknown method"},
    };
    for (const Case& c : cases) {
        Json::Value answer = call(c.body);
        EXPECT_EQ(answer["errorCode"].asInt(), c.code) << c.body;
        EXPECT_EQ(answer["errorMessage"].asString(), c.message) << c.body;
        EXPECT_TRUE(answer["serverInfo"].isObject()) << "every answer carries serverInfo: " << c.body;
    }
    // Five bad calls leave a single fault: malformed bodies and unknown methods are answered with
    // an error but not logged as one.
    EXPECT_EQ(server->log().faults().size(), 1u) << "the incomplete clientInfo is a protocol fault";

    // A queued answer takes the place of the handler for one call. Without a message text the
    // errorMessage member is absent, and the call after it reaches the handler again and gives 0.
    server->queueMethodAnswer("echo", peers::JsonAnswer::error(-4, std::nullopt));
    Json::Value scripted = call(callBody("echo", clientInfo()));
    EXPECT_EQ(scripted["errorCode"].asInt(), -4);
    EXPECT_FALSE(scripted.isMember("errorMessage"));
    EXPECT_EQ(call(callBody("echo", clientInfo()))["errorCode"].asInt(), 0);
}

TEST_F(MediaServerPeerTest, ProofAndPasswordAreCheckedWhenRequired)
{
    server->handleMethod("echo", [](const peers::JsonCall&) { return peers::JsonAnswer::withResult(true); });
    // From here on a missing proof and a wrong one get the same code, -5.
    server->setRequireProof(true);
    EXPECT_EQ(call(callBody("echo", clientInfo()))["errorCode"].asInt(), -5);
    EXPECT_EQ(call(callBody("echo", clientInfo(Json::nullValue, "0000")))["errorCode"].asInt(), -5);
    // The client's identity proof: SHA-1 of prefix, pin and suffix.
    namespace PC = Orvane::Foundation::ProtocolConstants;
    // The pin goes in as its hex text. A client that was shown another certificate would compute
    // another pin, and so a proof this server does not accept.
    const std::string proof =
        peers::sha1Hex(std::string(PC::identityProofPrefix) + server->pin() + PC::identityProofSuffix);
    EXPECT_EQ(call(callBody("echo", clientInfo(Json::nullValue, proof)))["errorCode"].asInt(), 0);

    // The proof stays required, so the calls below all send a valid one; the -666 can then come
    // only from the password.
    server->setPassword("s3cret");
    // The client's two-stage derivation must give what the server expects.
    namespace F = Orvane::Foundation;
    // The first stage hashes the password alone, the second hashes that result with the salt, the
    // same value the server reports as serverPasswordSalt. The client code and the peer's own
    // computation are compared before either is used in a call.
    const std::string hash = F::encryptPassword(F::encryptPassword(F::String("s3cret")), F::String("s4lt-0001")).c_str();
    EXPECT_EQ(hash, peers::expectedPasswordHash("s3cret", "s4lt-0001"));
    Json::Value wrong = call(callBody("echo", clientInfo("nope", proof)));
    EXPECT_EQ(wrong["errorCode"].asInt(), -666);
    EXPECT_EQ(wrong["errorMessage"].asString(), "Wrong user name or password");
    EXPECT_EQ(call(callBody("echo", clientInfo(hash, proof)))["errorCode"].asInt(), 0);
}

TEST_F(MediaServerPeerTest, StopEndsHeldAnswersAndTheServerRestartsOnItsPort)
{
    const uint16_t port = server->port();
    // Closed before the client starts, so its request is sure to be held.
    server->gate("verify").close();
    std::atomic<bool> failed{false};
    // The request blocks until it is answered or cut off, so it needs a thread of its own while
    // this one stops the server.
    std::thread client([&] {
        try {
            request(false, "GET", "/verify");
        } catch (const Poco::Exception&) {
            failed = true;
        }
    });
    while (server->gate("verify").waiting() == 0) std::this_thread::yield();
    // The loop above has seen the answer waiting at the gate, so stop meets a held handler and not
    // an idle server.
    server->stop();
    client.join();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(server->isRunning());
    EXPECT_THROW(request(false, "GET", "/verify"), Poco::Net::ConnectionRefusedException);

    // The same object starts again without being told a port and must come back on its old one.
    // The test never opens the gate, so the 200 below also shows that the old hold does not
    // outlast the restart.
    server->start();
    EXPECT_EQ(server->port(), port);
    EXPECT_EQ(request(false, "GET", "/verify").status, 200);
}

// After a restart the server knows no client's queue; a resume still names its library file by
// the entity tag the file was sent with, and gets the rest of it. A tag that names no file of the
// library is no resume: the request is a fresh one, answered from the client's queue.
TEST_F(MediaServerPeerTest, AResumeNamesAnyLibraryFileByItsEntityTagAfterARestart)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char folder[] = "/tmp/peer-library-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string library = folder;
    std::filesystem::create_directories(library + "/Movies");
    std::string bytes(100000, '\0');
    // The pattern repeats only every 251 bytes, so content sent from a wrong offset is noticed:
    // byte 0 is 3, while byte 1000 is 7003 % 251 = 226.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + 3) % 251);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // server reads it.
    std::ofstream(library + "/Movies/Clip A.mp4", std::ios::binary) << bytes;
    // The id follows from the path relative to the library folder, so the test can work it out
    // without asking a server.
    const std::string id = peers::Library::itemIdForPath("Movies/Clip A.mp4", false);

    struct Answer {
        int status = 0;
        std::string body, etag, contentRange;
    };
    // Always asks as client c-1, the name the queues below are set for. An empty range or tag
    // leaves its header out, and a header missing from the answer reads as an empty string.
    auto fetch = [](uint16_t port, const std::string& range, const std::string& ifRange) {
        Poco::Net::HTTPClientSession session("127.0.0.1", port);
        session.setTimeout(Poco::Timespan(10, 0));
        Poco::Net::HTTPRequest rq("GET", "/itemDownload?userName=&password=&clientId=c-1&clientVersion=300.000000",
                                  Poco::Net::HTTPMessage::HTTP_1_1);
        if (!range.empty()) rq.set("Range", range);
        if (!ifRange.empty()) rq.set("If-Range", ifRange);
        session.sendRequest(rq);
        Poco::Net::HTTPResponse rs;
        std::istream& in = session.receiveResponse(rs);
        Answer answer;
        answer.status = rs.getStatus();
        Poco::StreamCopier::copyToString(in, answer.body);
        answer.etag = rs.get("ETag", "");
        answer.contentRange = rs.get("Content-Range", "");
        return answer;
    };
    // The file source is attached before the server starts. Each server gets its own Library
    // object, so the two share nothing but the folder on disk.
    auto serve = [&](peers::MediaServer& server, peers::ItemDownloads& downloads) {
        peers::serveLibraryFiles(downloads, std::make_shared<peers::Library>(library));
        server.start();
    };

    server->stop();
    std::string etag;
    uint16_t port = 0;
    {
        // The first server lives only in this block. Leaving it destroys the downloads and then
        // the server, which frees the port for the second one; the tag and the port are kept
        // outside.
        peers::MediaServerConfig config;
        config.libraryDir = library;
        peers::MediaServer first(config);
        peers::ItemDownloads downloads(first);
        serve(first, downloads);
        port = first.port();
        downloads.setQueue("c-1", {id});
        const Answer whole = fetch(port, "", "");
        EXPECT_EQ(whole.status, 200);
        EXPECT_EQ(whole.body, bytes);
        etag = whole.etag;
        ASSERT_FALSE(etag.empty());
    }
    peers::MediaServerConfig config;
    config.libraryDir = library;
    config.port = port;
    peers::MediaServer again(config);
    peers::ItemDownloads downloads(again);
    serve(again, downloads);
    // No queue has been set on this server, so the tag alone can lead to the file. The last
    // position in Content-Range is inclusive: 1000 to 99999 is 99000 bytes.
    const Answer rest = fetch(port, "bytes=1000-", etag);
    EXPECT_EQ(rest.status, 206);
    EXPECT_EQ(rest.contentRange, "bytes 1000-99999/100000");
    EXPECT_EQ(rest.body, bytes.substr(1000));

    // Needed now, because a tag that matches no file sends the request to the queue. The Range
    // header is then disregarded and the whole file comes with 200.
    downloads.setQueue("c-1", {id});
    const Answer fresh = fetch(port, "bytes=1000-", "\"v-0000000000000000-0123456789abcdef\"");
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.body, bytes);
    // Stopped before the folder it serves from is deleted.
    again.stop();
    std::filesystem::remove_all(library);
}

// Serves as delegate of both the browser and the service it finds. Holding the service keeps it
// alive for the resolve steps that follow.
struct Found : net::ServiceBrowserDelegate, net::ServiceDelegate {
    std::shared_ptr<net::Service> service;
    net::TxtRecord txt;
    bool resolved = false;
    void serviceBrowserDidFindService(net::ServiceBrowser&, const std::shared_ptr<net::Service>& s, bool) override
    {
        service = s;
    }
    void serviceDidUpdateTxtRecord(net::Service&, const net::TxtRecord& t) override { txt = t; }
    void serviceDidResolveAddress(net::Service&) override { resolved = true; }
};

TEST_F(MediaServerPeerTest, AnnouncementIsFoundAndResolvesToTheListener)
{
    server->announce();
    auto found = std::make_shared<Found>();
    auto browser = net::ServiceBrowser::make();
    browser->setDelegate(found);
    browser->searchForServices(Orvane::Foundation::ProtocolConstants::mediaServerServiceType);
    // The search result is delivered through the main loop, so found->service stays null until the
    // loop has run.
    fnd::RunLoop::main().runPending();
    ASSERT_TRUE(found->service);
    EXPECT_EQ(found->service->name(), "SRV-1");
    // Set before monitoring and resolving begin, so that neither callback can be missed.
    found->service->setDelegate(found);
    found->service->startMonitoring();
    found->service->resolveWithTimeout(10);
    fnd::RunLoop::main().runPending();
    EXPECT_TRUE(found->resolved);
    EXPECT_EQ(found->service->port(), server->port());
    ASSERT_FALSE(found->service->addresses().empty());
    EXPECT_EQ(found->service->addresses()[0].address, "127.0.0.1");
    auto text = [&](const char* key) {
        auto it = found->txt.find(key);
        return it == found->txt.end() ? std::string("<none>") : std::string(it->second.begin(), it->second.end());
    };
    EXPECT_EQ(text("Name"), "Test Server");
    EXPECT_EQ(text("CHash"), server->pin());
    EXPECT_EQ(text("OS"), "L");

    server->stop();  // withdraws
    EXPECT_TRUE(net::DnsSd::inProcess()->announcements().empty());
}

}  // namespace
