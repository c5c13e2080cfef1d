/*
 * Runs the two tracker methods, resolving a PIN and fetching a server state, against a local
 * tracker and checks the error codes, the messages, the requests that arrived and what was logged.
 * The fixture points the client at the tracker, registers one server and installs a configuration
 * source that downloads the configuration again whenever it is asked. A test then either compares
 * a good answer with the registered record or queues a faulty one for the next call. The installed
 * source is shared by the process, so it is taken out again after use.
 */
#include "Networking/TrackerService/TrackerClientMethods.h"
#include "Networking/TrackerService/TrackerConfigurationRetriever.h"
#include "Networking/TrackerService/TrackerConfigurationSource.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"

#include <gtest/gtest.h>

using namespace Orvane::Brevant::Networking::TrackerService;
using tracker_test::LogCapture;

namespace {

// The configuration as the application gets it: polled from the tracker's configuration
// host before every use.
class RetrieverSource : public TrackerConfigurationSource
{
public:
    // Gives the client a version the tests control. The default 2.0 lies below the range "3.0-"
    // that one test allows, so that test's client is refused.
    class Retriever : public TrackerConfigurationRetriever
    {
    public:
        double clientVersion() override { return version; }
        double version = 2.0;
    };

    bool isTrackerServiceAllowed() override
    {
        // Downloading at each question makes a change to the tracker's configuration during a test
        // count from the next method call.
        retriever.downloadConfiguration();
        return retriever.isTrackerServiceAllowed();
    }
    List<String> serverAddresses() override
    {
        retriever.downloadConfiguration();
        return retriever.serverAddresses();
    }

    Retriever retriever;
};

// The values are distinctive so that a search of the log can find them. expectSampleState()
// compares against this record and also relies on the id, hash and two addresses that
// sampleRecord() supplies.
peers::TrackerServerRecord secretRecord()
{
    peers::TrackerServerRecord record = tracker_test::sampleRecord();
    record.serverPin = "pin-777123";
    record.remoteId = "remote-secret-0123456789";
    record.certificateHash = "certhash-secret-5a5a";
    record.publicProperties["name"] = "Living room";
    return record;
}

class ClientMethodsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tracker_test::pointClientAt(tracker);
        tracker.addServer(secretRecord());
        source = std::make_shared<RetrieverSource>();
        TrackerConfigurationSource::install(source);
        // Cleared last, so that messages from the set-up do not count in a test.
        LogCapture::instance().clear();
    }
    // Without this the source would stay installed and later tests would ask a tracker that is
    // gone.
    void TearDown() override { TrackerConfigurationSource::install(nullptr); }

    TrackerError resolvePin(const std::string& pin, ServerState::Ptr& state)
    {
        return ResolveServerPin()(String(pin), state);
    }
    TrackerError getState(const std::string& id, const std::string& remoteId, ServerState::Ptr& state)
    {
        return GetServerState()(String(id), String(remoteId), state);
    }
    void expectNoSecretsLogged()
    {
        const std::string log = LogCapture::instance().all();
        // Two of the three are only the beginnings of the values, so a value logged in shortened
        // form is found as well.
        for (const char* secret : {"pin-777123", "remote-secret", "certhash-secret"})
            EXPECT_EQ(std::string::npos, log.find(secret)) << secret << " in\n" << log;
    }

    peers::Tracker tracker;
    std::shared_ptr<RetrieverSource> source;
};

void expectSampleState(const ServerState& state)
{
    EXPECT_EQ("pin-777123", state.serverPin().str());
    EXPECT_EQ("SRV-1", state.serverId().str());
    EXPECT_EQ("remote-secret-0123456789", state.remoteId().str());
    EXPECT_EQ("certhash-secret-5a5a", state.certificateHash().str());
    EXPECT_EQ("h1", state.addressesHash().str());
    // Fatal, because front() and back() below need a list that is not empty. It leaves this helper
    // only, and the calling test goes on.
    ASSERT_EQ(2u, state.addresses().size());
    EXPECT_EQ("127.0.0.1:41234", state.addresses().front()->address().toString());
    EXPECT_FALSE(state.addresses().front()->isRemote());
    EXPECT_EQ("[::1]:41235", state.addresses().back()->address().toString());
    EXPECT_TRUE(state.addresses().back()->isRemote());
    EXPECT_FALSE(state.publicProperties().isNull());
}

TEST_F(ClientMethodsTest, ResolvePinOverHttps)
{
    ServerState::Ptr state;
    const TrackerError error = resolvePin("pin-777123", state);
    ASSERT_EQ(0, error.code) << error.message;
    EXPECT_TRUE(error.message.empty());
    ASSERT_FALSE(state.isNull());
    expectSampleState(*state);

    const auto methods = tracker.requests();
    // One POST on the TLS listener and none on the plain one: the PIN did not travel unencrypted.
    ASSERT_EQ(1u, tracker.count("https", "POST"));
    EXPECT_EQ(0u, tracker.count("http", "POST"));
    for (const auto& r : methods)
        if (r.listener == "https") {
            EXPECT_EQ("{\"name\":\"resolveServerPin\",\"serverPin\":\"pin-777123\",\"version\":100}\n", r.body);
        }
    EXPECT_EQ(1u, LogCapture::instance().count("resolveServerPin() succeeded"));
    expectNoSecretsLogged();
}

TEST_F(ClientMethodsTest, GetServerStateOverHttpDecryptsTheState)
{
    ServerState::Ptr state;
    const TrackerError error = getState("SRV-1", "remote-secret-0123456789", state);
    ASSERT_EQ(0, error.code) << error.message;
    expectSampleState(*state);
    ASSERT_EQ(1u, tracker.count("http", "POST"));
    EXPECT_EQ(0u, tracker.count("https", "POST"));
    for (const auto& r : tracker.requests())
        if (r.listener == "http") {
            // The body names the server but not the remote id. That id is the key for the
            // encrypted state, and this request goes over plain HTTP.
            EXPECT_EQ("{\"name\":\"getServerState\",\"serverId\":\"SRV-1\",\"version\":100}\n", r.body);
        }
    expectNoSecretsLogged();
}

TEST_F(ClientMethodsTest, RefusedClientSendsNothingAndKeepsTheRecord)
{
    peers::TrackerConfigurationFile file;
    file.whiteList = {"3.0-"};
    tracker.setConfiguration(file);

    ServerState::Ptr original = new ServerState();
    // A second pointer to the same object. Comparing the two after the calls shows that a refused
    // call does not replace the caller's state.
    ServerState::Ptr state = original;
    TrackerError error = resolvePin("pin-777123", state);
    EXPECT_EQ(1, error.code);
    EXPECT_EQ("Tracker service is remotely disabled", error.message.str());
    EXPECT_EQ(original, state);
    error = getState("SRV-1", "remote-secret-0123456789", state);
    EXPECT_EQ(1, error.code);
    EXPECT_EQ(original, state);
    // Only POSTs are counted, since the configuration is still downloaded to learn that the client
    // is refused.
    EXPECT_EQ(0u, tracker.count("http", "POST") + tracker.count("https", "POST"));
}

TEST_F(ClientMethodsTest, GetServerStateFailures)
{
    using K = peers::MethodMode;
    struct Case
    {
        K mode;
        std::int32_t code;
        std::string message;
    };
    // Code 2 covers what goes wrong inside the encrypted text, be it the key, the Base64 or a
    // plaintext that is not a JSON object, all with one message. Code 103 stands for an answer
    // that is malformed or incomplete, and 101 for the wrong content type.
    const Case cases[] = {
        {K::make(K::WrongKey, "fedcba9876543210"), 2, "Invalid remote Id!"},
        {K::make(K::NotBase64), 2, "Invalid remote Id!"},
        {K::make(K::PlaintextNotJson), 2, "Invalid remote Id!"},
        {K::make(K::PlaintextArray), 2, "Invalid remote Id!"},
        {K::make(K::EncryptedStateNull), 103, "Encrypted state is missing"},
        {K::make(K::EncryptedStateMissing), 103, "Encrypted state is missing"},
        {K::make(K::EncryptedStateObject), 103, "Encrypted state is not text"},
        {K::make(K::StateMissing, "certificateHash"), 103, "Couldn't deserialize server state!"},
        {K::make(K::AddressesNotArray), 103, "Couldn't deserialize server state!"},
        {K::make(K::AddressObject), 103, "Couldn't deserialize server state!"},
        {K::raw(500, "application/json", "{\"errorCode\":\"5\"}"), 103, "Invalid \"errorCode\" in response"},
        {K::raw(200, "text/plain", "{}"), 101, "Wrong content type"},
        // Nesting past the JSON reader's limit once ended the program (the reader throws),
        // in the answer itself and in the decrypted state.
        {K::raw(200, "application/json", std::string(1001, '[') + std::string(1001, ']')), 103,
         "Json parsing failed!"},
        {K::raw(200, "application/json",
                "{\"encryptedState\":\"" +
                    peers::Tracker::encryptState(std::string(1001, '[') + std::string(1001, ']'),
                                                 "remote-secret-0123456789") +
                    "\"}"),
         2, "Invalid remote Id!"},
    };
    for (const Case& c : cases) {
        // A queued mode serves one call, so each case gets its own fault and the call after the
        // loop gets the tracker's ordinary answer.
        tracker.queueMethodMode("getServerState", c.mode);
        ServerState::Ptr state;
        const TrackerError error = getState("SRV-1", "remote-secret-0123456789", state);
        EXPECT_EQ(c.code, error.code) << c.mode.kind;
        EXPECT_EQ(c.message, error.message.str()) << c.mode.kind;
    }
    ServerState::Ptr state;
    const TrackerError unknown = getState("SRV-404", "remote-secret-0123456789", state);
    EXPECT_EQ(5, unknown.code);
    EXPECT_EQ("Unknown server", unknown.message.str());
    expectNoSecretsLogged();
}

TEST_F(ClientMethodsTest, RemoteIdKeyLength)
{
    // Only the first 16 characters are the key.
    ServerState::Ptr state;
    // Its first 16 characters, "remote-secret-01", equal those of the registered id, so the state
    // decrypts although the rest differs.
    EXPECT_EQ(0, getState("SRV-1", "remote-secret-01-and-more", state).code);

    // A shorter remote id cannot be a key: nothing is asked or decrypted.
    tracker.clearLog();
    // This id has 15 characters, one too few for a key. The request log was cleared before because
    // the successful call above left a POST in it.
    const TrackerError error = getState("SRV-1", "remote-secret-0", state);
    EXPECT_EQ(2, error.code);
    EXPECT_EQ("Invalid remote Id!", error.message.str());
    EXPECT_EQ(0u, tracker.count("http", "POST"));
}

TEST_F(ClientMethodsTest, ResolvePinAnswers)
{
    using K = peers::MethodMode;
    ServerState::Ptr state;
    TrackerError error = resolvePin("000000", state);
    EXPECT_EQ(5, error.code);
    EXPECT_EQ("Unknown PIN", error.message.str());

    tracker.queueMethodMode("resolveServerPin", K::make(K::StateMissing, "certificateHash"));
    error = resolvePin("pin-777123", state);
    EXPECT_EQ(103, error.code);
    EXPECT_EQ("Couldn't deserialize server state!", error.message.str());

    tracker.queueMethodMode("resolveServerPin", K::make(K::PortOver65535));
    ASSERT_EQ(0, resolvePin("pin-777123", state).code);
    // A port above 65535 does not fail the read but keeps its low 16 bits. For example, 106770 -
    // 65536 = 41234.
    EXPECT_EQ(41234, state->addresses().front()->address().port());

    // A success is a success: the tracker's description of it is not passed on.
    tracker.queueMethodMode("resolveServerPin", K::make(K::SuccessWithMessage, "fine"));
    error = resolvePin("pin-777123", state);
    EXPECT_EQ(0, error.code);
    EXPECT_TRUE(error.message.empty());
    expectNoSecretsLogged();
}

// Does not use the fixture, because the certificate is chosen when a tracker is constructed and
// each kind therefore needs a tracker of its own.
TEST(TrackerTls, UntrustedTrackerCertificatesAreRefused)
{
    for (const auto kind : {peers::TrackerTlsIdentity::SelfSigned, peers::TrackerTlsIdentity::OtherCa,
                            peers::TrackerTlsIdentity::Expired, peers::TrackerTlsIdentity::NameMismatch}) {
        peers::TrackerConfig config;
        config.tls = kind;
        peers::Tracker tracker(config);
        tracker.addServer(secretRecord());
        tracker_test::pointClientAt(tracker);
        auto source = std::make_shared<RetrieverSource>();
        TrackerConfigurationSource::install(source);

        ServerState::Ptr state;
        const TrackerError error = ResolveServerPin()(String("pin-777123"), state);
        EXPECT_EQ(102, error.code) << static_cast<int>(kind);
        EXPECT_FALSE(error.message.empty());
        // No POST arrived, so the connection was given up before the PIN was sent.
        EXPECT_EQ(0u, tracker.count("https", "POST")) << static_cast<int>(kind);
        // Removed in each round, as no TearDown() does it here and this round's tracker is about
        // to be destroyed.
        TrackerConfigurationSource::install(nullptr);
    }
}

} // namespace
