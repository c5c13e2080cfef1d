// What the standalone media server keeps beside its identity across a restart: its remote id, and
// its conversion queue (the queue, the current conversion with its progress, the finished files,
// the pause), read back within caps; the demonstration's own entries are never kept.

#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/TlsIdentity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// One server's conversion queue, as the standalone server makes it.
struct Queue {
    peers::MediaServer server;
    peers::ItemDownloads downloads{server};
    peers::ManagerStateControl managerState{server};
    peers::Conversions conversions{server, managerState, downloads};
};

Json::Value request(const std::string& itemId)
{
    Json::Value r(Json::objectValue);
    r["itemId"] = itemId;
    r["keepVideo"] = true;
    return r;
}

class KeptStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kept-state-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string read(const std::string& name) const
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir;
};

TEST_F(KeptStateTest, TheRemoteIdIsMadeOnceAndKept)
{
    const std::string id = peers::keptRemoteId(dir + "/identity");
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_EQ(read("identity/remote-id"), id + "\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/identity/remote-id").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(peers::keptRemoteId(dir + "/identity"), id);
    // Another server's is another.
    EXPECT_NE(peers::keptRemoteId(dir + "/other"), id);
    // A file that holds no remote id (too short here) is made anew.
    std::ofstream(dir + "/identity/remote-id") << "short\n";
    const std::string made = peers::keptRemoteId(dir + "/identity");
    EXPECT_NE(made, "short");
    EXPECT_TRUE(peers::isKeptRemoteId(made));
}

TEST_F(KeptStateTest, TheServerIdIsItsOwnAndKept)
{
    const std::string id = peers::keptServerId(dir + "/identity");
    EXPECT_TRUE(std::regex_match(id, std::regex("SRV-[0-9A-F]{12}"))) << id;
    EXPECT_EQ(read("identity/server-id"), id + "\n");
    EXPECT_EQ(peers::keptServerId(dir + "/identity"), id);
    EXPECT_NE(peers::keptServerId(dir + "/other"), id);
    // One written there before (a home that knows its server by it) is kept as it is.
    fs::create_directories(dir + "/older");
    std::ofstream(dir + "/older/server-id") << "SRV-1\n";
    EXPECT_EQ(peers::keptServerId(dir + "/older"), "SRV-1");
    // A file that holds no id (a space is not a DNS-SD label's) is made anew.
    std::ofstream(dir + "/identity/server-id") << "not one\n";
    EXPECT_NE(peers::keptServerId(dir + "/identity"), "not one");
    EXPECT_TRUE(peers::isKeptServerId(read("identity/server-id").substr(0, 16)));
}

TEST_F(KeptStateTest, TheQueueOutlastsARestart)
{
    const std::string path = dir + "/conversions.json";
    std::string problem;
    {
        Queue first;
        ASSERT_TRUE(first.conversions.keepIn(path, problem)) << problem;
        first.conversions.enqueueRequest(request("v-a"), "c-1", "A.mp4", 1000, 900);
        first.conversions.enqueueRequest(request("v-b"), "c-2", "B.mp4", 2000, 1800);
        first.conversions.enqueueRequest(request("v-c"), "c-3", "C.mp4", 3000, 2700);
        first.conversions.finishCurrent();  // c-1 done, c-2 converting
        first.conversions.advance(500);
        first.conversions.setPaused(true);
        // The demonstration's entries are made afresh at every start, never kept.
        first.conversions.enqueue("c-demo-1-1", 10, 10);
    }
    Queue second;
    ASSERT_TRUE(second.conversions.keepIn(path, problem)) << problem;
    EXPECT_EQ(second.conversions.unfinished(), (std::vector<std::string>{"c-2", "c-3"}));
    EXPECT_TRUE(second.conversions.paused());
    const auto known = second.conversions.known();
    ASSERT_EQ(known.size(), 3u);
    EXPECT_EQ(known[2].targetItemId, "c-1");
    EXPECT_TRUE(known[2].finished);
    EXPECT_EQ(known[0].initRequest["itemId"], "v-b");
    // The published state is the kept one: c-2 half-way through its estimate, c-1 finished.
    const Json::Value state = second.managerState.state();
    EXPECT_EQ(state["ConversionState.state"]["currentItem"]["targetItemId"], "c-2");
    EXPECT_EQ(state["ConversionState.state"]["bytesWritten"].asInt64(), 500);
    EXPECT_DOUBLE_EQ(state["ConversionState.state"]["progress"].asDouble(), 0.25);
    ASSERT_EQ(state["ConversionState.finished"].size(), 1u);
    EXPECT_EQ(state["ConversionState.finished"][0]["actualTargetFileSize"].asUInt64(), 900u);
    ASSERT_EQ(state["ConversionState.queue"].size(), 1u);
    EXPECT_EQ(state["ConversionState.queue"][0]["targetItemId"], "c-3");

    // A forgotten entry leaves the kept state too.
    second.conversions.forget("c-2");
    Queue third;
    ASSERT_TRUE(third.conversions.keepIn(path, problem)) << problem;
    EXPECT_EQ(third.conversions.unfinished(), (std::vector<std::string>{"c-3"}));
}

// Kept state is read within caps; anything else leaves the queue as it was.
TEST_F(KeptStateTest, TextThatIsNoKeptStateChangesNothing)
{
    Queue queue;
    queue.conversions.enqueue("c-1", 100, 100);
    const std::string entry = R"({"targetItemId":"c-9","estimatedSize":1,"actualSize":1})";
    std::string many = R"({"format":"vesparo-test-server conversions 1","queue":[)";
    for (size_t i = 0; i <= peers::Conversions::kMaxKeptEntries; ++i) many += (i ? "," : "") + entry;
    many += "]}";
    std::string deep = R"({"format":"vesparo-test-server conversions 1","queue":[{"targetItemId":"c-9","initRequest":)";
    deep += std::string(100, '[') + std::string(100, ']') + "}]}";
    std::string big = R"({"format":"vesparo-test-server conversions 1","x":")" +
                      std::string(peers::Conversions::kMaxKeptBytes, 'x') + "\"}";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{"},
        {"an array", "[]"},
        {"another format", R"({"format":"something else","queue":[]})"},
        {"no format", R"({"queue":[]})"},
        {"an entry without a target", R"({"format":"vesparo-test-server conversions 1","queue":[{"estimatedSize":1}]})"},
        {"an empty target", R"({"format":"vesparo-test-server conversions 1","queue":[{"targetItemId":""}]})"},
        {"a queue that is no list", R"({"format":"vesparo-test-server conversions 1","queue":{"a":1}})"},
        {"a current entry that is no entry", R"({"format":"vesparo-test-server conversions 1","current":7})"},
        {"more entries than the cap", many},
        {"nesting past the cap", deep},
        {"more bytes than the cap", big},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_FALSE(queue.conversions.restoreKept(text)) << what;
        EXPECT_EQ(queue.conversions.unfinished(), std::vector<std::string>{"c-1"}) << what;
    }
    // Sizes that are no sizes read as unknown; the pause is off unless it is true.
    EXPECT_TRUE(queue.conversions.restoreKept(
        R"({"format":"vesparo-test-server conversions 1","paused":"yes","queue":[{"targetItemId":"c-5","estimatedSize":-4}]})"));
    EXPECT_EQ(queue.conversions.unfinished(), std::vector<std::string>{"c-5"});
    EXPECT_FALSE(queue.conversions.paused());
}

// A kept file that cannot be read is said, and the queue starts empty and is written anew.
TEST_F(KeptStateTest, ADamagedFileIsSaidAndReplaced)
{
    const std::string path = dir + "/conversions.json";
    std::ofstream(path) << "{\"format\":";
    Queue queue;
    std::string problem;
    EXPECT_FALSE(queue.conversions.keepIn(path, problem));
    EXPECT_NE(problem.find(path), std::string::npos) << problem;
    EXPECT_TRUE(queue.conversions.unfinished().empty());
    queue.conversions.enqueueRequest(request("v-a"), "c-1", "A.mp4", 1000, 900);
    Queue next;
    EXPECT_TRUE(next.conversions.keepIn(path, problem)) << problem;
    EXPECT_EQ(next.conversions.unfinished(), std::vector<std::string>{"c-1"});
}

}  // namespace
