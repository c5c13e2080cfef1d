// PIN resolution through the tracker bridge against the local tracker over loopback: success,
// a tracker error, and a late answer after the user cancelled the veil.

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVProgressVeil.h"
#include "Source/connection/OVServerPinResolver.h"
#include "Source/connection/OVTrackerConfigurationCache.h"
#include "Tests/Networking/TrackerService/TrackerTestSupport.h"
#include "Tests/Peers/Tracker/Tracker.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Drives the PIN resolver through its callbacks against a local tracker and checks what the
// caller, the veil and the log receive. The fixture registers one server with the tracker,
// installs a maker that keeps each veil it hands out, and captures the console. resolve() starts a
// lookup whose callbacks write into the fixture's fields, and waitFor() runs the main run loop
// until those fields show an outcome. A test that looks up more than once has to clear the fields
// in between.
constexpr const char* kPin = "482913";
constexpr const char* kServerId = "SRV-1";
constexpr const char* kRemoteId = "remote-key-0123456789";
constexpr const char* kCertificateHash = "4f1c0ffee4f1c0ffee4f1c0ffee4f1c0ffee4f1c";

class PinResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cache is static state that outlives a test, so it is cleared before the client is
        // pointed at this test's own tracker.
        Orvane::Brevant::Networking::TrackerService::OVTrackerConfigurationCache::resetForTesting();
        tracker_test::pointClientAt(tracker);
        peers::TrackerServerRecord record = tracker_test::sampleRecord();
        record.serverPin = kPin;
        record.serverId = kServerId;
        record.remoteId = kRemoteId;
        record.certificateHash = kCertificateHash;
        tracker.addServer(record);

        // The maker keeps a second reference to each veil, so a test can still inspect one after
        // the resolver has dropped it.
        OVProgressVeil::setMaker([this] {
            auto veil = std::make_shared<OVProgressVeil>();
            veils.push_back(veil);
            return veil;
        });
        console.emplace();
    }
    void TearDown() override
    {
        console.reset();
        // The maker captures `this` and is held in static state; left in place, it would point at
        // a destroyed fixture.
        OVProgressVeil::setMaker(nullptr);
        tracker.stop();
    }

    void resolve(const std::string& pin)
    {
        OVServerPinResolver::resolvePin(
            pin,
            [this](const std::string& serverId, const std::string& remoteId, const std::string& certificateHash) {
                // Success and error share this counter: waiting for `reports > 0` ends on either
                // outcome, and a value of 0 proves that neither callback ran.
                ++reports;
                resolved = {serverId, remoteId, certificateHash};
            },
            [this](const fnd::ErrorPtr& e) {
                ++reports;
                error = e;
            },
            [this] { ++cancels; });
    }

    // Gives up after 10 seconds and then returns false, so callers assert on the result instead of
    // hanging.
    bool waitFor(const std::function<bool()>& condition) { return fnd::RunLoop::main().runUntil(condition, 10); }
    bool consoleHas(const std::string& text) { return console->contains(text); }

    peers::Tracker tracker;
    std::vector<std::shared_ptr<OVProgressVeil>> veils;
    std::optional<testing_support::ConsoleCapture> console;  // from SetUp to TearDown
    int reports = 0;
    int cancels = 0;
    // Empty until the success callback runs, which tells "not called" apart from "called with
    // empty strings".
    std::optional<std::vector<std::string>> resolved;
    fnd::ErrorPtr error;
};

TEST_F(PinResolverTest, PinResolvesToTheServersIdentityBehindAVeil)
{
    testing_support::TerminalAndLogFile where;
    resolve(kPin);
    // The run loop has not been run since resolve(), so the veil must be up before the tracker can
    // have been heard.
    ASSERT_EQ(1u, veils.size());
    const auto veil = veils.front();
    EXPECT_EQ("Resolving PIN", veil->label());
    EXPECT_EQ("Getting Server ID\u2026", veil->description());
    EXPECT_DOUBLE_EQ(10.0, veil->duration());
    EXPECT_TRUE(veil->visible());
    // Checks that a cancel action is attached, without calling it.
    EXPECT_TRUE(veil->cancel());

    ASSERT_TRUE(waitFor([this] { return reports > 0; }));
    ASSERT_TRUE(resolved);
    EXPECT_EQ((std::vector<std::string>{kServerId, kRemoteId, kCertificateHash}), *resolved);
    EXPECT_FALSE(error);
    EXPECT_FALSE(veil->visible());
    EXPECT_EQ(0, cancels);

    // The resolver is let go once the lookup has answered.
    ASSERT_TRUE(waitFor([this] { return consoleHas("OVServerPinResolver dealloc"); }));
    // A line for developers: in the log file, not on the terminal.
    const std::string translated = "Server pin ****** translated via tracker service to public ID SRV-1 and remote ID ******";
    // The public server id stays readable in this line, while the PIN and the remote id are
    // replaced by asterisks.
    EXPECT_EQ(where.inLogFile(translated), 1u);
    EXPECT_EQ(where.onTerminal("translated via tracker service"), 0u) << where.terminal();
    for (const auto& line : console->lines()) {
        EXPECT_EQ(std::string::npos, line.find(kPin)) << line;
        EXPECT_EQ(std::string::npos, line.find(kRemoteId)) << line;
    }
}

TEST_F(PinResolverTest, TrackerErrorBecomesCodeFiveWithItsMessage)
{
    // No server was registered under this PIN, so the tracker answers with an error. Its text
    // becomes the second line of the description.
    resolve("000000");
    ASSERT_TRUE(waitFor([this] { return reports > 0; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(kOVErrorDomain, error->domain);
    EXPECT_EQ(kOVErrorTrackerResolutionFailed, error->code);
    EXPECT_EQ("Error occured while resolving server PIN.\nUnknown PIN", error->localizedDescription());
    EXPECT_FALSE(resolved);
    ASSERT_EQ(1u, veils.size());
    EXPECT_FALSE(veils.front()->visible());
}

TEST_F(PinResolverTest, LateAnswerAfterCancelIsIgnored)
{
    tracker.setMethodMode("resolveServerPin", peers::MethodMode::hold());
    resolve(kPin);
    // Waits until the request is held at the tracker. Cancelling earlier could stop the lookup
    // before there is an answer to come late.
    ASSERT_TRUE(waitFor([this] { return tracker.waitingAtGate("method") == 1; }));
    ASSERT_EQ(1u, veils.size());
    auto veil = veils.front();

    // The action is taken into a local before the call, so it stays alive even if cancelling makes
    // the veil drop its own.
    auto tap = veil->cancel();
    tap();  // the user taps the veil's cancel button
    // Checked without running the loop: the cancel callback and the hiding of the veil happen
    // inside the tap itself.
    EXPECT_EQ(1, cancels);
    EXPECT_FALSE(veil->visible());
    EXPECT_TRUE(consoleHas("OVServerPinResolver cancel"));

    tracker.releaseGate("method");
    ASSERT_TRUE(waitFor([this] { return consoleHas("OVServerPinResolver dealloc"); }));
    // The condition is never true, so this simply runs the loop for 0.2 seconds and gives a stray
    // report the chance to arrive.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(0, reports);
    EXPECT_EQ(1, cancels);
}

}  // namespace

namespace {

// A server id the tracker hands back becomes a connection id (file names, keys): one outside the
// strict alphabet or length ends in the error path, and never reaches the console.
TEST_F(PinResolverTest, HostileServerIdFromTheTrackerIsRefused)
{
    // Covers path characters, a dot, a space, excessive length and control bytes. The third id is
    // eight bytes long and ends in the terminal sequence that clears the screen.
    const std::string hostile[] = {"../x", "a/b", std::string("SRV\x01\x1b[2J", 8), "SRV 1", "x.y",
                                   std::string(1000, 'a')};
    int pinNumber = 0;
    for (const std::string& serverId : hostile) {
        peers::TrackerServerRecord record = tracker_test::sampleRecord();
        // Gives each id its own PIN, 770 to 775, so a lookup cannot find the record of an earlier
        // round.
        record.serverPin = "77" + std::to_string(pinNumber++);
        record.serverId = serverId;
        record.remoteId = kRemoteId;
        record.certificateHash = kCertificateHash;
        tracker.addServer(record);
        // Without this the wait below would end at once on the previous round's report.
        reports = 0;
        resolved.reset();
        error.reset();
        resolve(record.serverPin);
        // Failure messages print the length, not the id, which may hold control bytes or a
        // thousand letters.
        ASSERT_TRUE(waitFor([this] { return reports > 0; })) << serverId.size();
        EXPECT_FALSE(resolved) << serverId.size();
        ASSERT_TRUE(error) << serverId.size();
        EXPECT_EQ(kOVErrorTrackerResolutionFailed, error->code);
        EXPECT_EQ("Error occured while resolving server PIN.\nThe tracker answered an invalid server id.",
                  error->localizedDescription());
        EXPECT_FALSE(consoleHas(serverId)) << serverId.size();
    }
    // The longest id the alphabet allows still resolves.
    peers::TrackerServerRecord record = tracker_test::sampleRecord();
    record.serverPin = "991";
    // 128 characters is the upper limit, and the letter Z is within the alphabet, so this guards
    // against a check that refuses too much.
    record.serverId = std::string(128, 'Z');
    tracker.addServer(record);
    reports = 0;
    error.reset();
    resolve("991");
    ASSERT_TRUE(waitFor([this] { return reports > 0; }));
    ASSERT_TRUE(resolved);
    // resolve() stores the server id first, so front() is the id that went through the check.
    EXPECT_EQ(std::string(128, 'Z'), resolved->front());
}

}  // namespace
