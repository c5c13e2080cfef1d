// Certificate pinning against the local media server: the pin of the presented leaf (checked
// against the openssl tool), the stream check, and the challenge decision of JSON calls
// (pinned match, trust on first use for typed addresses, the "Invalid Certificate" alert and
// both of its answers).

#include "Source/connection/OVSecurity.h"

#include "Tests/Source/connection/DiscoveryTestSupport.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Tests/Support/TestHome.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The certificates the server presents, taken from a real TLS handshake with OpenSSL.
std::shared_ptr<sec::ServerTrust> presentedTrust(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A null return means that nothing accepted the connection on loopback; callers check the
    // pointer before they use it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // With verification off, the client handshake completes whatever chain checking would say, so
    // the certificate can be captured and judged by its pin instead.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::shared_ptr<sec::ServerTrust> trust;
    // The trust has to be built while the session is alive, because the presented certificates are
    // read from it. If the handshake fails, the result stays null.
    if (SSL_connect(ssl) == 1) trust = sec::ServerTrust::fromSsl(ssl, "127.0.0.1", port);
    // SSL_set_fd does not hand over ownership of the socket, so freeing the session leaves it open
    // and it is closed separately at the end.
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    return trust;
}

// Returns what the command writes to standard output. The exit status is not passed on, so a
// failed command shows up as empty or short output, which the pin test catches through its size
// checks.
std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

// Counts how a challenge was answered. The vector tells three states apart that a plain bool could
// not: empty means still waiting, one entry means answered once, and more entries mean the
// completion ran repeatedly.
struct ChallengeRecord {
    int used = 0;
    int rejected = 0;
    std::vector<bool> continued;
};

// Gives every test its own running media server on top of the discovery setup. The server starts
// after the base setup and goes away before the base teardown, so it lives entirely inside that
// environment.
class SecurityTest : public connection_test::DiscoveryTest {
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        server = std::make_unique<peers::MediaServer>();
        server->start();
    }
    void TearDown() override
    {
        server.reset();
        DiscoveryTest::TearDown();
    }

    // Answers a challenge with the trust the server presents now.
    std::shared_ptr<ChallengeRecord> challenge(const std::shared_ptr<OVConnectionConfiguration>& record)
    {
        // The callbacks share ownership of the outcome because an answer may come long after this
        // helper has returned, when a test presses a button in the alert. Tests can therefore look
        // at the same outcome before and after the press.
        auto outcome = std::make_shared<ChallengeRecord>();
        OVAuthenticationChallenge c;
        c.authenticationMethod = sec::kAuthenticationMethodServerTrust;
        // A new handshake is made for each challenge, so a setIdentity() between two calls changes
        // the certificate that the second one carries.
        c.trust = presentedTrust(server->port());
        // An ASSERT macro would not compile here, since it returns without a value and this helper
        // returns one.
        EXPECT_TRUE(c.trust);
        c.useCredential = [outcome] { ++outcome->used; };
        c.rejectProtectionSpace = [outcome] { ++outcome->rejected; };
        OVSecurity::didReceiveAuthenticationChallenge(c, record,
                                                      [outcome](bool goOn) { outcome->continued.push_back(goOn); });
        return outcome;
    }

    // Registers a record in one of two kinds. A typed one has the custom type and an address,
    // which makes it eligible for trust on first use; the other stands for a discovered server. A
    // hash of nullopt means that no pin is held yet.
    static std::shared_ptr<OVConnectionConfiguration> addRecord(const std::string& id, bool typed,
                                                                std::optional<std::string> hash)
    {
        auto r = std::make_shared<OVConnectionConfiguration>();
        r->setConnectionId(id);
        r->setCertificateHash(std::move(hash));
        if (typed) {
            r->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
            // Port 1 plays no part in the handshake: challenge() takes the certificate from the
            // port of the running server.
            r->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", 1));
        }
        OVConnectionManager::instance()->addConnection(r);
        return r;
    }

    // Looks the pin up in the saved connection list rather than in the live record, so a test can
    // tell that a change was written out and not just made in memory. The marker text keeps a
    // missing record distinct from a record whose hash is empty.
    static std::string savedHash(const std::string& id)
    {
        // A separate UserDefaults object is opened on the path of the standard one, so the value
        // does not come from the standard object itself.
        const fnd::Value list = fnd::UserDefaults(fnd::UserDefaults::standard().path()).object(kOVConnectionsDefaultsKey);
        for (const auto& d : list.asArray())
            if (d["connectionId"].asString() == id) return d["certificateHash"].asString();
        return "<no record>";
    }

    static std::shared_ptr<ui::Alert> frontAlert() { return ui::AlertPresenter::shared().frontAlert(); }

    std::unique_ptr<peers::MediaServer> server;
};

// Derives the expected pin independently with the openssl tool: PEM to DER, one byte appended,
// then SHA-1 over the result. The hash from OVSecurity and the pin reported by the test server
// must both equal it.
TEST_F(SecurityTest, ThePinIsTheSha1OfTheLeafDerAndTheHashByte)
{
    const std::string home = testing_support::testHome();
    ASSERT_TRUE(fnd::File::writeAtomically(home + "/leaf.pem", server->identity().certificatePem()));
    run("openssl x509 -in '" + home + "/leaf.pem' -outform DER -out '" + home + "/leaf.der'");
    auto der = fnd::File::read(home + "/leaf.der");
    ASSERT_TRUE(der && !der->empty());
    der->push_back(0x5a);  // the protocol's certificate-hash byte, stated here on its own
    // Checks the shared constant against the literal above, so a changed constant fails here with
    // a clear cause instead of as a digest mismatch.
    ASSERT_EQ(Orvane::Foundation::ProtocolConstants::certificateHashSuffixByte, 0x5a);
    ASSERT_TRUE(fnd::File::writeAtomically(home + "/pinned.bin", *der));
    // The -r format puts the hex digest first and the file name after it. SHA-1 has 20 bytes, so
    // the first 40 characters are the digest.
    const std::string digest = run("openssl sha1 -r '" + home + "/pinned.bin'").substr(0, 40);
    ASSERT_EQ(digest.size(), 40u);

    auto trust = presentedTrust(server->port());
    ASSERT_TRUE(trust);
    EXPECT_EQ(trust->certificateCount(), 1u);
    EXPECT_EQ(OVSecurity::certificateHashFromServerTrust(*trust), digest);
    EXPECT_EQ(server->pin(), digest);
    // A trust without certificates has no leaf to hash, so the result is an empty optional and not
    // the hash of the lone suffix byte.
    EXPECT_FALSE(OVSecurity::certificateHashFromServerTrust(sec::ServerTrust{}));
    // Another certificate between two looks at the same one: each gets its own hash (Python's hashlib
    // gave the other's).
    const sec::ServerTrust other(std::vector<fnd::Data>{fnd::Data{1, 2, 3}});
    // The second round asks for each hash again after the other one was computed, so a remembered
    // result handed out for the wrong certificate would show.
    for (int round = 0; round < 2; ++round) {
        // The bytes need not form a real certificate; by the same rule the hashed input is 01 02
        // 03 5a.
        EXPECT_EQ(OVSecurity::certificateHashFromServerTrust(other), "b554e686dd6684575899928d663e3f4d5722193d");
        EXPECT_EQ(OVSecurity::certificateHashFromServerTrust(*trust), digest);
    }
}

TEST_F(SecurityTest, StreamsMatchOnlyThePinnedHash)
{
    auto trust = presentedTrust(server->port());
    ASSERT_TRUE(trust);
    OVConnectionConfiguration record;
    EXPECT_FALSE(OVSecurity::checkServerTrust(*trust, record)) << "no pin, no match";
    record.setCertificateHash(server->pin());
    EXPECT_TRUE(OVSecurity::checkServerTrust(*trust, record));
    // Forty zeros have the length of a real pin, so the refusal must come from comparing the
    // contents.
    record.setCertificateHash(std::string(40, '0'));
    EXPECT_FALSE(OVSecurity::checkServerTrust(*trust, record));
}

TEST_F(SecurityTest, OnlyServerTrustChallengesAreAnswered)
{
    EXPECT_TRUE(OVSecurity::canAuthenticateAgainstProtectionSpace(sec::kAuthenticationMethodServerTrust));
    EXPECT_FALSE(OVSecurity::canAuthenticateAgainstProtectionSpace("HTTPBasic"));

    // The pin matches the server on purpose: the challenge below can go unanswered because of its
    // method, not because of a mismatch.
    auto record = addRecord("SRV-1", false, server->pin());
    bool called = false;
    OVAuthenticationChallenge basic;
    basic.authenticationMethod = "HTTPBasic";
    basic.useCredential = [&] { called = true; };
    // One flag serves both the credential callback and the completion, so it stays false only if
    // neither of them runs.
    OVSecurity::didReceiveAuthenticationChallenge(basic, record, [&](bool) { called = true; });
    EXPECT_FALSE(called);
}

TEST_F(SecurityTest, APinnedMatchGoesOnSilently)
{
    auto record = addRecord("SRV-1", false, server->pin());
    auto outcome = challenge(record);
    // Checked straight after the call, so a match has to be settled before the handler returns.
    EXPECT_EQ(outcome->used, 1);
    EXPECT_EQ(outcome->continued, std::vector<bool>{true});
    EXPECT_FALSE(frontAlert());
}

TEST_F(SecurityTest, ATypedAddressIsTrustedOnFirstUseAndThenPinned)
{
    auto record = addRecord("generated-id-1", true, std::nullopt);
    auto first = challenge(record);
    EXPECT_EQ(first->used, 1);
    EXPECT_EQ(first->continued, std::vector<bool>{true});
    EXPECT_FALSE(frontAlert());
    // The first use must reach both places: the live record, which the next challenge is compared
    // with, and the saved list.
    EXPECT_EQ(record->certificateHash(), server->pin());
    EXPECT_EQ(savedHash("generated-id-1"), server->pin());

    // Another server at the same address, with another certificate, is questioned.
    server->setIdentity(peers::TlsIdentity::generate());
    // The record now holds the pin of the first identity, so it no longer counts as a first use
    // although its address was typed.
    auto second = challenge(record);
    EXPECT_TRUE(second->continued.empty()) << "waits for the user";
    ASSERT_TRUE(frontAlert());
}

TEST_F(SecurityTest, AMismatchAsksTheUser)
{
    // The three ways to reach the question: a discovered record with the wrong pin, a discovered
    // one with none, and a typed one with the wrong pin. A typed record without a pin is absent
    // because it is accepted on first use.
    struct Case {
        const char* name;
        bool typed;
        std::optional<std::string> pin;
    };
    const Case cases[] = {
        {"changed certificate", false, std::string(40, 'a')},
        {"discovered record without a pin", false, std::nullopt},
        {"typed record with another pin", true, std::string(40, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The question of the previous case is never answered, so without the reset frontAlert()
        // could return that one.
        ui::AlertPresenter::shared().reset();
        auto record = addRecord(std::string("SRV-") + c.name, c.typed, c.pin);
        auto outcome = challenge(record);
        EXPECT_TRUE(outcome->continued.empty());
        // Both counters only ever go up, so a sum of zero shows that neither callback ran.
        EXPECT_EQ(outcome->used + outcome->rejected, 0);
        auto alert = frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), kOVInvalidCertificateTitle);
        EXPECT_EQ(alert->message(), kOVInvalidCertificateMessage);
        // The value -1 says that no button is marked as the cancel button; "Cancel" is an ordinary
        // button at index 1, after "Connect Anyway" at index 0.
        EXPECT_EQ(alert->cancelButtonIndex(), -1);
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Connect Anyway", "Cancel"}));
    }
}

TEST_F(SecurityTest, ConnectAnywayPinsTheNewCertificate)
{
    auto record = addRecord("SRV-1", false, std::string(40, 'a'));
    auto outcome = challenge(record);
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Connect Anyway"));
    EXPECT_EQ(outcome->used, 1);
    EXPECT_EQ(outcome->rejected, 0);
    EXPECT_EQ(outcome->continued, std::vector<bool>{true});
    EXPECT_EQ(record->certificateHash(), server->pin());
    EXPECT_EQ(savedHash("SRV-1"), server->pin());

    // The server still presents the same identity, so this challenge takes the silent path of a
    // pinned match.
    auto next = challenge(record);
    EXPECT_EQ(next->continued, std::vector<bool>{true});
    EXPECT_FALSE(frontAlert()) << "the next call connects without asking";
}

TEST_F(SecurityTest, CancelRefusesAndKeepsThePin)
{
    const std::string old(40, 'a');
    auto record = addRecord("SRV-1", false, old);
    auto outcome = challenge(record);
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Cancel"));
    EXPECT_EQ(outcome->used, 0);
    EXPECT_EQ(outcome->rejected, 1);
    EXPECT_EQ(outcome->continued, std::vector<bool>{false});
    // Refusing leaves the old pin in the record and in the saved list, so the new certificate
    // still does not match afterwards.
    EXPECT_EQ(record->certificateHash(), old);
    EXPECT_EQ(savedHash("SRV-1"), old);
}

TEST_F(SecurityTest, CallsMeetingOneChangedCertificateShareOneQuestion)
{
    struct Case {
        const char* name;
        const char* button;
        bool goOn;
    };
    const Case cases[] = {{"connect anyway", "Connect Anyway", true}, {"cancel", "Cancel", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The alert counts below are absolute, so each case has to start with an empty presenter.
        ui::AlertPresenter::shared().reset();
        const std::string old(40, 'a');
        auto record = addRecord(std::string("SRV-share-") + c.name, false, old);
        // The three challenges come from separate handshakes, so sharing one question depends on
        // the record and the certificate being equal, not on a common trust object.
        auto first = challenge(record);
        auto second = challenge(record);
        auto third = challenge(record);
        EXPECT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), 1u) << "asked once";
        EXPECT_EQ(ui::AlertPresenter::shared().visibleAlerts().size(), 1u);

        ASSERT_TRUE(ui::AlertPresenter::shared().answerFront(c.button));
        // One press must answer every waiting call exactly once: "Connect Anyway" gives used 1 and
        // rejected 0 for each, "Cancel" gives 0 and 1.
        for (const auto& outcome : {first, second, third}) {
            EXPECT_EQ(outcome->continued, std::vector<bool>{c.goOn});
            EXPECT_EQ(outcome->used, c.goOn ? 1 : 0);
            EXPECT_EQ(outcome->rejected, c.goOn ? 0 : 1);
        }
        EXPECT_FALSE(frontAlert()) << "no copy of the question is left";
        EXPECT_EQ(savedHash(*record->connectionId()), c.goOn ? server->pin() : old);
    }
}

TEST_F(SecurityTest, ACallUnderWayWhenTheCertificateWasRefusedIsRefusedWithoutAskingAgain)
{
    // Several calls meet the changed certificate at once; one's challenge comes in only after the user
    // said Cancel to the question the others raised. It is refused with them, not asked about again;
    // a call begun after the answer asks anew, and so does one whose start is not known.
    auto record = addRecord("SRV-in-flight", false, std::string(40, 'a'));
    // Does the same as challenge() but also sets the start time of the call, on the scale of
    // fnd::Clock::hostTime(), so that calls can be placed before or after the answer.
    auto started = [&](double at) {
        auto outcome = std::make_shared<ChallengeRecord>();
        OVAuthenticationChallenge c;
        c.authenticationMethod = sec::kAuthenticationMethodServerTrust;
        c.trust = presentedTrust(server->port());
        c.useCredential = [outcome] { ++outcome->used; };
        c.rejectProtectionSpace = [outcome] { ++outcome->rejected; };
        c.startedAt = at;
        OVSecurity::didReceiveAuthenticationChallenge(c, record, [outcome](bool goOn) { outcome->continued.push_back(goOn); });
        return outcome;
    };
    // Taken before the question is raised, so a call carrying this time certainly began before the
    // user's Cancel.
    const double before = fnd::Clock::hostTime();
    started(before);
    ASSERT_TRUE(frontAlert());
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Cancel"));
    const size_t asked = ui::AlertPresenter::shared().shownAlerts().size();

    auto late = started(before);
    EXPECT_EQ(late->continued, std::vector<bool>{false});
    EXPECT_EQ(late->rejected, 1);
    EXPECT_EQ(ui::AlertPresenter::shared().shownAlerts().size(), asked) << "asked again for a call under way";
    EXPECT_FALSE(frontAlert());

    // One second past the current time lies after the refusal. NaN compares false in any ordering
    // test, so it cannot be shown to precede the refusal, and the user is asked.
    struct Case {
        const char* name;
        double startedAt;
    } const cases[] = {{"begun after the answer", fnd::Clock::hostTime() + 1},
                       {"start not known", std::numeric_limits<double>::quiet_NaN()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = started(c.startedAt);
        EXPECT_TRUE(outcome->continued.empty()) << "waits for its own question";
        ASSERT_TRUE(frontAlert());
        // Each question is answered before the next case; a call with the same record and
        // certificate would otherwise join the one still open.
        ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Cancel"));
        EXPECT_EQ(outcome->continued, std::vector<bool>{false});
    }
    // The pin stays through every refusal.
    EXPECT_EQ(savedHash("SRV-in-flight"), std::string(40, 'a'));
}

TEST_F(SecurityTest, EachServerAndCertificateHasItsOwnQuestion)
{
    // Both records meet the same certificate from the same server, so the two questions below
    // differ by record alone.
    auto one = addRecord("SRV-one", false, std::string(40, 'a'));
    auto other = addRecord("SRV-other", false, std::string(40, 'b'));
    auto fromOne = challenge(one);
    auto fromOther = challenge(other);
    ASSERT_EQ(ui::AlertPresenter::shared().visibleAlerts().size(), 2u);

    // The server of the first question presents yet another certificate: that is another question.
    auto firstQuestion = ui::AlertPresenter::shared().visibleAlerts()[0];
    // From here the record "one" meets a second certificate while its first question is still
    // open, which raises the count from two to three.
    server->setIdentity(peers::TlsIdentity::generate());
    auto renewed = challenge(one);
    ASSERT_EQ(ui::AlertPresenter::shared().visibleAlerts().size(), 3u);

    // Accepting the first answers only the calls that met that certificate on that server.
    ASSERT_TRUE(ui::AlertPresenter::shared().answer(firstQuestion, 0));
    // Index 0 is "Connect Anyway". The renewed call belongs to the same record but met another
    // certificate, so the pin just accepted does not settle it.
    EXPECT_EQ(fromOne->continued, std::vector<bool>{true});
    EXPECT_TRUE(fromOther->continued.empty());
    EXPECT_TRUE(renewed->continued.empty());
    EXPECT_EQ(ui::AlertPresenter::shared().visibleAlerts().size(), 2u);
}

TEST_F(SecurityTest, PinningACertificateSettlesTheQuestionWaitingForIt)
{
    // A typed record meets a certificate it has no pin for only after a pin: first the question,
    // then, with the pin gone, the same certificate is trusted on first use by another call.
    auto record = addRecord("generated-id-settle", true, std::string(40, 'c'));
    auto asked = challenge(record);
    ASSERT_TRUE(frontAlert());
    // Removing the pin makes the typed record eligible for first use again, while the earlier call
    // is still waiting on its question.
    record->setCertificateHash(std::nullopt);
    // The server has not changed its identity, so the certificate pinned here is the one the open
    // question is about, and the waiting call is answered without a button press.
    auto firstUse = challenge(record);
    EXPECT_EQ(firstUse->continued, std::vector<bool>{true});
    EXPECT_EQ(asked->continued, std::vector<bool>{true}) << "the waiting call goes on with the pinned certificate";
    EXPECT_EQ(asked->used, 1);
    EXPECT_FALSE(frontAlert()) << "the question went with its answer";
    EXPECT_EQ(savedHash("generated-id-settle"), server->pin());
}

TEST_F(SecurityTest, TheQuestionsKeysRefuseTheCertificate)
{
    auto record = addRecord("SRV-keys", false, std::string(40, 'a'));
    // The returned outcome can be dropped, because the callbacks hold their own reference to it.
    challenge(record);
    auto alert = frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->cancelButtonIndex(), -1) << "no cancel button: the dismiss positions stay -1 and 0";
    // The cancel role is looked up separately from the cancel button index, so "Cancel" can have
    // that role while the index stays -1. It is the default button as well, so neither key accepts
    // the certificate.
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelRoleButtonIndex()), "Cancel");
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->defaultButtonIndex()), "Cancel");
}

}  // namespace
