// The server's long-lived streams (manager state, presence) fed by a local media server that
// sends without pause: memory stays bounded whatever it sends, a stream whose bytes break a cap
// is dropped while the server is still sending, and the stream comes back afterwards.
//
// Peak memory is a property of a whole process, so each case runs in a child process of this
// program (the same test binary, filtered to one "StreamFloodChild" test); the child reports its
// peak resident size as the kernel counts it (VmHWM) when it ends. Not the parent's rusage of
// the child: a child spawned while the parent is large starts out sharing the parent's pages, and
// the kernel's high-water mark for it would then count the parent's size.
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVServerPresenceChecker.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/Presence.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/TestHome.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using call_test::CallTest;

constexpr const char* kChildVariable = "OV_STREAM_FLOOD_CHILD";
constexpr const char* kPeakMarker = "child peak resident size KiB: ";
constexpr uint64_t kMiB = 1024 * 1024;
// Keep-alives and heartbeats ("1\r\n \r\n") without pause: far more than the 100 MB the program may take.
constexpr uint64_t kFloodBytes = 256 * kMiB;
// Where a break goes, and how far past it the server may get once the client has dropped the
// connection: a read piece and what the kernel buffers on both sides, with room to spare.
constexpr uint64_t kBreakAfter = 16 * kMiB;
constexpr uint64_t kDropSlack = 48 * kMiB;
constexpr long kPeakLimitKiB = 100 * 1000;  // 100 MB
#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer (`make tsan`) its shadow memory counts towards the resident size, several times the
// program's own: that build checks the threads, and the size limit holds only in the normal one.
constexpr bool kPeakLimitHolds = false;
#else
constexpr bool kPeakLimitHolds = true;
#endif

struct ChildRun {
    int exitStatus = -1;   // -1: did not exit normally
    long peakKiB = 0;      // the child's resident-size high-water mark
    std::string output;
};

// Runs one child test of this program and waits (real time, bounded) for it to end.
ChildRun runChild(const std::string& test)
{
    ChildRun run;
    const std::string outputPath = testing_support::testHome() + "/" + test + ".out";
    const std::string filter = "--gtest_filter=StreamFloodChild." + test;
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind(std::string(kChildVariable) + "=", 0) != 0) environment.emplace_back(*e);
    environment.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.output = "spawn failed";
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (ended < 0) return run;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            run.output = "timed out\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    std::ifstream in(outputPath);
    std::stringstream text;
    text << in.rdbuf();
    run.output += text.str();
    if (const size_t at = run.output.find(kPeakMarker); at != std::string::npos)
        run.peakKiB = std::atol(run.output.c_str() + at + std::strlen(kPeakMarker));
    return run;
}

void expectBoundedChild(const std::string& test)
{
    const ChildRun run = runChild(test);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("[       OK ] StreamFloodChild." + test), std::string::npos) << run.output;
    std::printf("%s: peak resident size %ld KiB\n", test.c_str(), run.peakKiB);
    EXPECT_GT(run.peakKiB, 0);
    if (kPeakLimitHolds) {
        EXPECT_LT(run.peakKiB, kPeakLimitKiB) << "peak resident size " << run.peakKiB << " KiB\n" << run.output;
    }
}

TEST(StreamFlood, ManagerStateStaysSmallDropsABrokenStreamAtOnceAndComesBack) { expectBoundedChild("ManagerState"); }

TEST(StreamFlood, PresenceStaysSmallDropsABrokenStreamAtOnceAndComesBack) { expectBoundedChild("Presence"); }

// --- what the children run ---------------------------------------------------------------------

class StreamFloodChild : public CallTest {
protected:
    void SetUp() override
    {
        if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs as the child of a StreamFlood test";
        CallTest::SetUp();
        setUp = true;
        record = typedRecord(server.pin());
    }

    void TearDown() override
    {
        if (!setUp) return;
        CallTest::TearDown();
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) std::printf("%s%ld\n", kPeakMarker, std::atol(line.c_str() + 6));
        std::fflush(stdout);
    }

    // Floods take real time: each waits up to a minute.
    bool waitLong(const std::function<bool()>& condition) { return waitFor(condition, 60); }

    std::shared_ptr<OVConnectionConfiguration> record;
    bool setUp = false;
};

TEST_F(StreamFloodChild, ManagerState)
{
    peers::ManagerStateControl managerState{server};
    auto configuration = std::make_shared<OVManagerStateConfiguration>(record, "Anna", std::string("user-1"));
    auto state = OVManagerState::withConfiguration(configuration);
    auto streaming = [&] { return state->currentState().isDictionary() && managerState.openStreams() == 1; };
    ASSERT_TRUE(waitFor(streaming));

    // Keep-alives without pause are taken in stride: the stream stays up through all of them,
    // and comes back after the server ends it.
    managerState.flood({kFloodBytes, 0, "", 0});
    ASSERT_TRUE(waitLong([&] { return managerState.floods().size() == 1; }));
    EXPECT_TRUE(managerState.floods()[0].complete);
    ASSERT_TRUE(waitFor([&] { return state->reconnectTimeout() == 1; }));
    advance(1);
    ASSERT_TRUE(waitFor(streaming));
    EXPECT_EQ(managerState.requests().size(), 2u);

    // A size beyond the chunk cap, and a piece that inflates beyond its cap, in the middle of a
    // flood: the stream is dropped while the server is still sending, then comes back.
    const peers::StreamFlood breaks[] = {
        {kFloodBytes, kBreakAfter, "7fffffff\r\n", 0},
        {kFloodBytes, kBreakAfter, "", kOVManagerStateMaxPieceBytes + 1},
    };
    for (const auto& flood : breaks) {
        SCOPED_TRACE(flood.rawBreak.empty() ? "inflated piece" : "chunk size");
        const size_t before = managerState.floods().size();
        const size_t requests = managerState.requests().size();
        managerState.flood(flood);
        ASSERT_TRUE(waitLong([&] { return managerState.floods().size() == before + 1; }));
        const peers::FloodOutcome outcome = managerState.floods().back();
        EXPECT_FALSE(outcome.complete);
        EXPECT_LT(outcome.written, kBreakAfter + kDropSlack);
        ASSERT_TRUE(waitFor([&] { return state->reconnectTimeout() == 1; }));
        advance(1);
        ASSERT_TRUE(waitFor(streaming));
        EXPECT_EQ(managerState.requests().size(), requests + 1);
    }
    state->disconnect();
}

class PresenceEvents : public OVServerPresenceDelegate {
public:
    void connectionSucceeded(const std::shared_ptr<OVConnectionConfiguration>&) override {}
    void connectionFailed(const std::shared_ptr<OVConnectionConfiguration>&, const fnd::ErrorPtr& error) override
    {
        failures.push_back(error ? error->localizedDescription() : std::string());
    }
    void connectionChangedRemotePresenceTo(const std::shared_ptr<OVConnectionConfiguration>&, bool present) override
    {
        present ? ++present_ : ++gone;
    }
    int present_ = 0, gone = 0;
    std::vector<std::string> failures;
};

TEST_F(StreamFloodChild, Presence)
{
    peers::PresenceControl presence{server};
    auto events = std::make_shared<PresenceEvents>();
    auto checker = std::make_shared<OVServerPresenceChecker>();
    checker->setDelegate(events);

    // Heartbeats without pause: present once, and after the server ends the stream (a loss) the
    // checker comes back by itself.
    presence.queueMode(peers::PresenceStreamMode::flooding({kFloodBytes, 0, "", 0}));
    presence.setMode(peers::PresenceStreamMode::of(peers::PresenceStreamMode::Kind::Silent));
    ASSERT_TRUE(checker->connect(record));
    ASSERT_TRUE(waitLong([&] { return presence.floods().size() == 1; }));
    EXPECT_TRUE(presence.floods()[0].complete);
    ASSERT_TRUE(waitFor([&] { return checker->retries() == 1; }));
    EXPECT_EQ(events->present_, 1);
    EXPECT_TRUE(events->failures.empty());
    advance(1);
    ASSERT_TRUE(waitFor([&] { return presence.requestCount() == 2 && presence.openStreams() == 1; }));

    // A chunk that is no heartbeat in the middle of a flood: the connection is dropped as
    // malformed while the server is still sending.
    checker->disconnect();
    ASSERT_TRUE(presence.waitForOpenStreams(0));
    presence.queueMode(peers::PresenceStreamMode::flooding({kFloodBytes, kBreakAfter, "2\r\nab\r\n", 0}));
    ASSERT_TRUE(checker->connect(record));
    ASSERT_TRUE(waitLong([&] { return presence.floods().size() == 2; }));
    const peers::FloodOutcome outcome = presence.floods().back();
    EXPECT_FALSE(outcome.complete);
    EXPECT_LT(outcome.written, kBreakAfter + kDropSlack);
    ASSERT_TRUE(waitFor([&] { return !events->failures.empty(); }));
    EXPECT_EQ(events->failures.back(), "Malformed data received in presence checker");
    checker->disconnect();
}

}  // namespace
