// Server verification against the local media server over loopback: several candidate
// addresses, the preference for the first, the per-address time-out under the manual clock,
// the body cap and every failure code.

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVServerVerification.h"
#include "Source/core/OVStringAdditions.h"
#include "Tests/Peers/MediaServer/MediaServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using peers::VerifyAnswer;

// Both candidates are served by the one local media server. Having two hosts lets a test hold back
// or spoil the answer of one address while the other behaves normally.
constexpr const char* kFirst = "127.0.0.1";
constexpr const char* kSecond = "127.0.0.2";

// What the callbacks of a run have left behind. Success and failure share the one counter, so a
// second report of either kind shows up as 2. After a success `error` is null; after a failure
// `host` stays empty.
struct Outcome {
    int reports = 0;
    std::optional<std::string> host;
    int32_t port = 0;
    fnd::ErrorPtr error;
};

// Each test hands candidates to start(), whose callbacks write into `outcome`. The test then
// drives the main run loop through waitFor() or settle(), moves time by hand through the manual
// clock, and ends with expectSuccess() or expectFailure(). Gates on the server hold answers back,
// which fixes the order in which the checks end.
class ServerVerificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before any run starts, so the time-out and the wait for the preferred address
        // pass only when a test calls advance().
        fnd::Clock::installManual();
        peers::MediaServerConfig config;
        config.addresses = {kFirst, kSecond};
        server = std::make_unique<peers::MediaServer>(config);
        server->start();
    }
    void TearDown() override
    {
        // The callbacks capture the fixture, so a run still under way must be silenced before the
        // fixture goes away. The pointer is null when a test has already released its run.
        if (verification) verification->cancel();
        server->stop();
    }

    std::shared_ptr<OVServerAddress> address(const char* host)
    {
        return OVServerAddress::addressWithHostName(host, server->port(host));
    }

    // The default id is the one the local server answers for. `outcome` is not cleared here: a
    // test that starts several runs has to reset it itself, or the reports add up.
    void start(const OVServerVerification::Addresses& addresses, const std::string& requiredId = "SRV-1")
    {
        verification = OVServerVerification::verifyServer(
            addresses, requiredId,
            [this](const std::string& host, int32_t port) {
                ++outcome.reports;
                outcome.host = host;
                outcome.port = port;
            },
            [this](const fnd::ErrorPtr& error) {
                ++outcome.reports;
                outcome.error = error;
            });
    }

    // Returns false when the limit passes before the condition holds, so callers must assert the
    // result.
    bool waitFor(const std::function<bool()>& condition) { return fnd::RunLoop::main().runUntil(condition, 10); }
    bool waitForReport() { return waitFor([this] { return outcome.reports > 0; }); }
    // Lets the main loop take in what has arrived, without moving the clock.
    void settle() { fnd::RunLoop::main().runUntil([] { return false; }, 0.3); }
    size_t verifyRequests() const { return server->log().count("/verify"); }

    // A failed ASSERT leaves only this helper, not the test that called it. The same goes for
    // expectFailure().
    void expectSuccess(const char* host)
    {
        ASSERT_EQ(1, outcome.reports);
        ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription();
        EXPECT_EQ(host, outcome.host.value_or(""));
        EXPECT_EQ(server->port(host), outcome.port);
    }
    // An empty `message` leaves the text unchecked, for failures whose wording comes from the
    // transport.
    void expectFailure(int64_t code, const std::string& message)
    {
        ASSERT_EQ(1, outcome.reports);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(kOVErrorDomain, outcome.error->domain);
        EXPECT_EQ(code, outcome.error->code);
        if (!message.empty()) {
            EXPECT_EQ(message, outcome.error->localizedDescription());
        }
    }

    std::unique_ptr<peers::MediaServer> server;
    std::shared_ptr<OVServerVerification> verification;
    Outcome outcome;
};

TEST_F(ServerVerificationTest, MatchingAddressSucceedsAtOnceAndReleasesTheRun)
{
    start({address(kFirst)});
    // The run keeps the SHA-1 of the required id, not the id itself, since the digest is what the
    // server's body carries.
    EXPECT_EQ(ovSHA1("SRV-1"), verification->serverId());
    EXPECT_DOUBLE_EQ(12.0, verification->timeout());
    ASSERT_TRUE(waitForReport());
    expectSuccess(kFirst);
    auto request = server->log().last("/verify");
    ASSERT_TRUE(request);
    EXPECT_EQ("GET", request->method);
    EXPECT_FALSE(request->tls);

    // Once reported, nothing keeps the run alive but its caller.
    std::weak_ptr<OVServerVerification> weak = verification;
    // The fixture holds the last known reference, so it has to let go before the weak pointer can
    // expire.
    verification.reset();
    EXPECT_TRUE(waitFor([&weak] { return weak.expired(); }));
    settle();
    EXPECT_EQ(1, outcome.reports);
}

// One address, every way its answer can be judged.
TEST_F(ServerVerificationTest, OneAddressAnswersAreJudgedByTheirBody)
{
    struct Case {
        const char* name;
        VerifyAnswer answer;
        int64_t code;  // 0: success
        std::string message;
    };
    // Code 20 means the address gave no usable answer, 17 that the body is not a verification
    // response, 18 that it is one but its id differs. The size cap lies between two rows: 1024
    // bytes are still compared and give 18, one byte more gives 17 without regard to the id. A
    // status of 500 does not spoil a right body, while 404 counts as unreachable.
    const std::vector<Case> cases = {
        {"404", {VerifyAnswer::Kind::Status404}, 20, kOVMessageVerificationUnreachable},
        {"wrong id", {VerifyAnswer::Kind::WrongId}, 18, kOVMessageWrongServerId},
        {"no prefix", {VerifyAnswer::Kind::NoPrefix}, 17, kOVMessageWrongVerificationResponse},
        {"leading character", {VerifyAnswer::Kind::LeadingChar}, 18, kOVMessageWrongServerId},
        {"1024 bytes still examined", {VerifyAnswer::Kind::PadTo, 1024}, 18, kOVMessageWrongServerId},
        {"1025 bytes", {VerifyAnswer::Kind::PadTo, 1025}, 17, kOVMessageWrongVerificationResponse},
        {"status 500 with the right body", {VerifyAnswer::Kind::Status500}, 0, ""},
        {"trailing line break", {VerifyAnswer::Kind::TrailingNewline}, 18, kOVMessageWrongServerId},
        {"not UTF-8", {VerifyAnswer::Kind::NonUtf8}, 17, kOVMessageWrongVerificationResponse},
        {"connection closed", {VerifyAnswer::Kind::Close}, 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the second case would end with two reports and fail the check for
        // exactly one.
        outcome = {};
        // Queued before the run starts, so that this run's request is the one to receive it.
        server->queueVerifyAnswer(c.answer, kFirst);
        start({address(kFirst)});
        ASSERT_TRUE(waitForReport());
        if (c.code == 0)
            expectSuccess(kFirst);
        else
            expectFailure(c.code, c.message);
        // Gives a wrongly repeated report the chance to arrive before the count is checked again.
        settle();
        EXPECT_EQ(1, outcome.reports);
    }
}

TEST_F(ServerVerificationTest, RequiredIdOfAnotherServerFailsWithWrongId)
{
    // The server still answers with the digest for "SRV-1", which cannot equal the digest of
    // "SRV-2".
    start({address(kFirst)}, "SRV-2");
    ASSERT_TRUE(waitForReport());
    expectFailure(kOVErrorWrongServerId, kOVMessageWrongServerId);
}

TEST_F(ServerVerificationTest, BodyCheckCountsFromTheTenthCharacter)
{
    // "ServerId=" takes nine characters, so the digest starts at the tenth and must match to the
    // very end: one space more or one character less gives 18. The prefix is case-sensitive, so
    // "Serverid=" gives 17, as does an empty body.
    const std::string digest = ovSHA1("SRV-1");
    auto bytes = [](const std::string& text) { return fnd::Data(text.begin(), text.end()); };
    EXPECT_EQ(0, OVServerVerification::codeForVerifyBody(bytes("ServerId=" + digest), digest));
    EXPECT_EQ(18, OVServerVerification::codeForVerifyBody(bytes("ServerId=" + digest + " "), digest));
    EXPECT_EQ(18, OVServerVerification::codeForVerifyBody(bytes("ServerId=" + ovSHA1("SRV-1").substr(1)), digest));
    EXPECT_EQ(17, OVServerVerification::codeForVerifyBody(bytes("Serverid=" + digest), digest));
    EXPECT_EQ(17, OVServerVerification::codeForVerifyBody(bytes(""), digest));
    // Overlong encoding of '/', a lone surrogate, a cut-off sequence.
    for (const std::string& bad : {std::string("\xc0\xaf"), std::string("\xed\xa0\x80"), std::string("\xe2\x82")})
        EXPECT_EQ(17, OVServerVerification::codeForVerifyBody(bytes("ServerId=" + digest + bad), digest));
}

TEST_F(ServerVerificationTest, EmptyListFailsAtOnceWithoutRequest)
{
    start({});
    ASSERT_TRUE(waitForReport());
    expectFailure(kOVErrorServerUnreachable, kOVMessageVerificationServerOffline);
    EXPECT_EQ(0u, verifyRequests());
}

// No candidate forms a URL: the run still ends, instead of leaving its caller waiting.
TEST_F(ServerVerificationTest, NoUsableUrlFailsAtOnce)
{
    // Each candidate fails for a reason of its own: a space in the host, an empty host, a port
    // above 65535, and a bracketed IPv6 literal with characters that are not hexadecimal.
    start({OVServerAddress::addressWithHostName("bad host", 80), OVServerAddress::addressWithHostName("", 80),
           OVServerAddress::addressWithHostName("127.0.0.1", 70000),
           OVServerAddress::addressWithHostName("[fe80::zz]", 80)});
    ASSERT_TRUE(waitForReport());
    expectFailure(kOVErrorServerUnreachable, kOVMessageVerificationServerOffline);
    EXPECT_EQ(0u, verifyRequests());
}

TEST_F(ServerVerificationTest, UnusableAddressIsSkippedBesideAUsableOne)
{
    // The clock never moves in this test, so the success of the second address must not wait for
    // the skipped one ahead of it.
    start({OVServerAddress::addressWithHostName("bad/host", 80), address(kSecond)});
    ASSERT_TRUE(waitForReport());
    expectSuccess(kSecond);
}

TEST_F(ServerVerificationTest, VerifyUrlBracketsIPv6)
{
    // Colons in an IPv6 literal would run into the port without brackets. A host that already has
    // them must not get a second pair, and an unusable host gives an empty string.
    EXPECT_EQ("http://[::1]:8080/verify",
              OVServerVerification::verifyUrlForAddress(OVServerAddress("::1", 8080)));
    EXPECT_EQ("http://[::1]:8080/verify",
              OVServerVerification::verifyUrlForAddress(OVServerAddress("[::1]", 8080)));
    EXPECT_EQ("http://media.local:80/verify",
              OVServerVerification::verifyUrlForAddress(OVServerAddress("media.local", 80)));
    EXPECT_EQ("", OVServerVerification::verifyUrlForAddress(OVServerAddress("a b", 80)));
}

TEST_F(ServerVerificationTest, SilentAddressTimesOutAfterTwelveSeconds)
{
    server->gate("verify").close();
    start({address(kFirst)});
    // Time may move only once the request is held at the gate; otherwise the time-out might not be
    // running yet.
    ASSERT_TRUE(waitFor([this] { return server->gate("verify").waiting() == 1; }));
    fnd::Clock::manual()->advance(11.9);
    settle();
    EXPECT_EQ(0, outcome.reports);
    // 11.9 + 0.2 = 12.1 seconds, just past the limit of 12. The loop is not run before the check,
    // so the report has to come from within advance().
    fnd::Clock::manual()->advance(0.2);
    expectFailure(kOVErrorServerUnreachable, kOVMessageVerificationTimeout);

    // The answer that comes after the report changes nothing.
    server->gate("verify").release();
    settle();
    EXPECT_EQ(1, outcome.reports);
}

TEST_F(ServerVerificationTest, FasterSecondAddressWinsAfterOneSecond)
{
    server->gate(std::string("verify@") + kFirst).close();
    start({address(kFirst), address(kSecond)});
    // True once the second address has succeeded while the first is still unanswered. The
    // one-second wait is running from here: 0.9 is too early, 1.1 is past it.
    ASSERT_TRUE(waitFor([this] { return verification->isWaitingForPreferredAddress(); }));
    fnd::Clock::manual()->advance(0.9);
    EXPECT_EQ(0, outcome.reports);
    fnd::Clock::manual()->advance(0.2);
    expectSuccess(kSecond);
    server->gate(std::string("verify@") + kFirst).release();
    settle();
    EXPECT_EQ(1, outcome.reports);
}

TEST_F(ServerVerificationTest, PreferredAddressAnsweringWithinTheSecondWins)
{
    server->gate(std::string("verify@") + kFirst).close();
    start({address(kFirst), address(kSecond)});
    ASSERT_TRUE(waitFor([this] { return verification->isWaitingForPreferredAddress(); }));
    // Half of the wait is used up, so the second address's success is still held back when the
    // first one answers.
    fnd::Clock::manual()->advance(0.5);
    server->gate(std::string("verify@") + kFirst).release();
    ASSERT_TRUE(waitForReport());
    expectSuccess(kFirst);
    // The deferred success of the faster address never fires.
    fnd::Clock::manual()->advance(2.0);
    settle();
    EXPECT_EQ(1, outcome.reports);
}

TEST_F(ServerVerificationTest, PreferredAddressThatFailedDoesNotDelayTheOther)
{
    server->setVerifyMode({VerifyAnswer::Kind::Status404}, kFirst);
    server->gate(std::string("verify@") + kSecond).close();
    start({address(kFirst), address(kSecond)});
    // One check left means the 404 of the first address has been taken in. The second then wins
    // without the clock moving, so no wait for the preferred address applies.
    ASSERT_TRUE(waitFor([this] { return verification->outstandingCheckCount() == 1; }));
    server->gate(std::string("verify@") + kSecond).release();
    ASSERT_TRUE(waitForReport());
    expectSuccess(kSecond);
}

TEST_F(ServerVerificationTest, FailureReportsTheCheckThatEndedLast)
{
    server->setVerifyMode({VerifyAnswer::Kind::WrongId}, kFirst);
    server->setVerifyMode({VerifyAnswer::Kind::Status404}, kSecond);
    server->gate(std::string("verify@") + kSecond).close();
    start({address(kFirst), address(kSecond)});
    // The gate forces the order: the wrong id ends first and reports nothing while another check
    // is open. The 404 ends last, so its code 20 is reported and not 18.
    ASSERT_TRUE(waitFor([this] { return verification->outstandingCheckCount() == 1; }));
    EXPECT_EQ(0, outcome.reports);
    server->gate(std::string("verify@") + kSecond).release();
    ASSERT_TRUE(waitForReport());
    expectFailure(kOVErrorServerUnreachable, kOVMessageVerificationUnreachable);
}

TEST_F(ServerVerificationTest, RefusedConnectionFailsWithTheTransportDescription)
{
    // The port is read while the server still runs; stopping it afterwards leaves an address where
    // nobody listens. TearDown() calls stop() once more, so stop() has to bear a second call.
    auto closed = OVServerAddress::addressWithHostName(kFirst, server->port(kFirst));
    server->stop();
    start({closed});
    ASSERT_TRUE(waitForReport());
    expectFailure(kOVErrorServerUnreachable, "");
    EXPECT_FALSE(outcome.error->localizedDescription().empty());
}

TEST_F(ServerVerificationTest, CancelReportsNothingAndReleasesTheRun)
{
    server->gate("verify").close();
    start({address(kFirst), address(kSecond)});
    // The gate without an address in its name holds the requests of both candidates.
    ASSERT_TRUE(waitFor([this] { return server->gate("verify").waiting() == 2; }));
    verification->cancel();
    std::weak_ptr<OVServerVerification> weak = verification;
    verification.reset();
    server->gate("verify").release();
    // Far beyond both the preference wait and the twelve-second time-out, so a timer that outlived
    // cancel() would report here.
    fnd::Clock::manual()->advance(20);
    EXPECT_TRUE(waitFor([&weak] { return weak.expired(); }));
    settle();
    EXPECT_EQ(0, outcome.reports);
}

TEST_F(ServerVerificationTest, CancelBeforeTheRunStartsSendsNothing)
{
    start({address(kFirst)});
    // The loop has not run since start(), so this also requires that start() sends nothing by
    // itself.
    verification->cancel();
    settle();
    EXPECT_EQ(0, outcome.reports);
    EXPECT_EQ(0u, verifyRequests());
}

}  // namespace
