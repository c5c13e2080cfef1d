// Sizes of files the server is still converting: the "getFileSizes" answers, the estimate drawn
// from the conversion's progress on the manager's own manager-state stream, and that stream
// opened and closed with the downloads that need it.

#include "Source/downloads/OVDownloadManager.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVManagerState.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Source/downloads/DownloadTestFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <string>
#include <vector>

namespace {

using Item = OVDownloadManagerQueueItem;

std::shared_ptr<Item> queueItem(const std::string& id)
{
    auto item = std::make_shared<Item>();
    item->setItemId(id);
    item->setFileName(id + ".mp4");
    return item;
}

// "ConversionState.state" converting `target`.
std::string conversion(const std::string& target, const std::string& progress, const std::string& written)
{
    return R"({"paused":false,"progress":)" + progress + R"(,"bytesWritten":)" + written +
           R"(,"currentItem":{"name":"Clip","targetItemId":")" + target + R"("}})";
}

class DownloadFileSizesTest : public DownloadTestFixture {};

TEST_F(DownloadFileSizesTest, EstimatesFromTheConversionOnTheStream)
{
    auto manager = OVDownloadManager::make(record("conn-estimates"));
    manager->setPaused(true, {});
    auto reports = std::make_shared<DownloadReports>();
    manager->registerDelegate(reports);
    auto item = queueItem("c-1");
    manager->activeItems().push_back(item);
    ASSERT_TRUE(manager->save());

    struct Case {
        const char* name;
        std::string before;  // a piece the stream had received earlier
        std::string piece;
        int64_t actual = 0;
        int64_t estimationBefore = 0;
        int64_t written = 0;
        int64_t expected = 0;
        int reports = 0;
    };
    const std::string quarter = conversion("c-1", "0.25", "50000000");
    const std::vector<Case> cases = {
        {"a quarter done", "", R"({"ConversionState.state":)" + quarter + "}", 0, 0, 0, 200000000, 1},
        {"5 % done exactly", "", R"({"ConversionState.state":)" + conversion("c-1", "0.05", "1000000") + "}", 0, 0,
         0, 0, 0},
        {"the actual size is known", "", R"({"ConversionState.state":)" + quarter + "}", 300000, 0, 0, 0, 0},
        {"the same estimate again", "", R"({"ConversionState.state":)" + quarter + "}", 0, 200000000, 0, 200000000,
         0},
        {"another file converts", "", R"({"ConversionState.state":)" + conversion("x-9", "0.5", "1000") + "}", 0, 0,
         0, 0, 0},
        {"nothing converts", "", R"({"ConversionState.state":{"progress":0.5,"bytesWritten":1000,"currentItem":null}})",
         0, 0, 0, 0, 0},
        {"a change of the queue alone", R"({"ConversionState.state":)" + quarter + "}",
         R"({"ConversionState.queue":[{"targetItemId":"c-1"}]})", 0, 0, 0, 0, 0},
        {"the combined value of older servers", "",
         R"({"ConversionState":{"progress":0.5,"bytesWritten":1000,"currentItem":{"targetItemId":"c-1"},"queue":[]}})",
         0, 0, 0, 2000, 1},
        {"both forms: the current key counts", "",
         R"({"ConversionState.state":)" + conversion("c-1", "0.5", "1000") +
             R"(,"ConversionState":)" + conversion("c-1", "0.5", "3000") + "}",
         0, 0, 0, 2000, 1},
        {"never below the bytes received", "", R"({"ConversionState.state":)" + conversion("c-1", "0.5", "1000") + "}",
         0, 0, 5000, 5000, 1},
        {"negative bytes written", "", R"({"ConversionState.state":)" + conversion("c-1", "0.5", "-1000") + "}", 0, 0,
         0, 0, 0},
        {"a bare value in place of the state", "", R"({"ConversionState.state":17})", 0, 0, 0, 0, 0},
    };
    auto bytes = [](const std::string& text) { return fnd::Data(text.begin(), text.end()); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_shared<OVManagerState>(std::make_shared<OVManagerStateConfiguration>());
        stream->addDelegate(manager);
        if (!c.before.empty()) stream->mergePiece(bytes(c.before));
        item->setBytesWritten(0);
        item->setBytesExpectedActual(c.actual);
        item->setBytesExpectedEstimation(c.estimationBefore);
        item->setBytesWritten(c.written);
        reports->progressChanges = 0;
        reports->itemChanges = 0;
        const auto savedBefore = fnd::File::read(manager->pathForDataFile());

        stream->mergePiece(bytes(c.piece));
        EXPECT_EQ(item->bytesExpectedEstimation(), c.expected);
        EXPECT_EQ(item->bytesExpectedActual(), c.actual);
        EXPECT_EQ(reports->progressChanges, c.reports);
        // An estimate is shown, not saved.
        EXPECT_EQ(reports->itemChanges, 0);
        EXPECT_EQ(fnd::File::read(manager->pathForDataFile()), savedBefore);
    }
}

TEST_F(DownloadFileSizesTest, ReadingAnswers)
{
    using Sizes = OVDownloadManager::FileSizes;
    struct Case {
        const char* json;
        std::vector<std::pair<std::string, Sizes>> expected;
    };
    const std::vector<Case> cases = {
        {R"({"a":{"fileSizeActual":1000,"fileSizeEstimated":2000}})", {{"a", Sizes{1000, 2000}}}},
        {R"({"a":{"fileSizeEstimated":2000.9}})", {{"a", Sizes{std::nullopt, 2000}}}},
        {R"({"a":{"fileSizeActual":"1000","fileSizeEstimated":null},"b":7})", {{"a", Sizes{}}, {"b", Sizes{}}}},
        {R"({"a":{"fileSizeActual":18446744073709551615}})", {{"a", Sizes{INT64_MAX, std::nullopt}}}},
        // Negative sizes are unknown ones.
        {R"({"a":{"fileSizeActual":-5,"fileSizeEstimated":-1}})", {{"a", Sizes{}}}},
        {R"({"a":{"fileSizeActual":-0.5,"fileSizeEstimated":0}})", {{"a", Sizes{std::nullopt, 0}}}},
        {R"({"a":{"fileSizeActual":true}})", {{"a", Sizes{}}}},
        {R"([{"fileSizeActual":1}])", {}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto read = OVDownloadManager::fileSizesFromResult(testing_support::parseJson(c.json));
        ASSERT_EQ(read.size(), c.expected.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].first, c.expected[i].first);
            EXPECT_EQ(read[i].second.actual, c.expected[i].second.actual);
            EXPECT_EQ(read[i].second.estimated, c.expected[i].second.estimated);
        }
    }
}

// Against the media server: its conversion queue, "getFileSizes" and the manager state.
class DownloadFileSizesServerTest : public DownloadFileSizesTest {
protected:
    void SetUp() override
    {
        DownloadFileSizesTest::SetUp();
        server = std::make_unique<peers::MediaServer>();
        downloads = std::make_unique<peers::ItemDownloads>(*server);
        serverState = std::make_unique<peers::ManagerStateControl>(*server);
        conversions = std::make_unique<peers::Conversions>(*server, *serverState, *downloads);
        server->start();
        connection = serverRecord(server->port(), server->pin());
    }
    void TearDown() override
    {
        server->stop();
        DownloadFileSizesTest::TearDown();
    }
    bool runUntil(std::function<bool()> predicate) { return fnd::RunLoop::main().runUntil(std::move(predicate), 15); }
    static Json::Value json(const std::string& text)
    {
        Json::Value value;
        Json::Reader().parse(text, value);
        return value;
    }
    // The "itemIds" of each "getFileSizes" call the server received.
    std::vector<Json::Value> sizeCalls() const
    {
        std::vector<Json::Value> calls;
        for (const auto& entry : server->log().entries("/json-1.0"))
            if (entry.json && (*entry.json)["method"] == "getFileSizes") calls.push_back((*entry.json)["params"]["itemIds"]);
        return calls;
    }

    static constexpr uint64_t kSize = 300 * 1024;
    std::unique_ptr<peers::MediaServer> server;
    std::unique_ptr<peers::ItemDownloads> downloads;
    std::unique_ptr<peers::ManagerStateControl> serverState;
    std::unique_ptr<peers::Conversions> conversions;
    std::shared_ptr<OVConnectionConfiguration> connection;
};

TEST_F(DownloadFileSizesServerTest, AnswersUpdateTheQueueItems)
{
    auto manager = OVDownloadManager::make(connection);
    manager->setPaused(true, {});
    auto reports = std::make_shared<DownloadReports>();
    manager->registerDelegate(reports);
    auto c1 = queueItem("c-1"), c2 = queueItem("c-2"), known = queueItem("v-1");
    known->setBytesExpectedActual(1000);
    manager->activeItems() = {c1, known, c2};

    // Sizes of the files that lack one are asked for, in list order; unknown ids and members
    // that are no numbers are passed over.
    server->queueMethodAnswer(
        "getFileSizes",
        peers::JsonAnswer::withResult(json(R"({"c-1":{"fileSizeActual":1000000,"fileSizeEstimated":2000000},
            "c-2":{"fileSizeEstimated":5000,"fileSizeActual":"many"},"zz":{"fileSizeActual":5}})")));
    manager->itemsDidChange();
    ASSERT_TRUE(runUntil([&] { return manager->managerState() != nullptr; }));
    EXPECT_EQ(c1->bytesExpectedActual(), 1000000);
    EXPECT_EQ(c1->bytesExpectedEstimation(), 2000000);
    EXPECT_EQ(c2->bytesExpectedActual(), 0);
    EXPECT_EQ(c2->bytesExpectedEstimation(), 5000);
    EXPECT_EQ(known->bytesExpectedActual(), 1000);
    EXPECT_EQ(reports->progressChanges, 1);
    EXPECT_EQ(reports->itemChanges, 2);  // the change that asked, and the sizes
    // c-2 still lacks its size: the manager listens to the server's manager state.
    ASSERT_TRUE(runUntil([&] { return serverState->openStreams() == 1; }));
    EXPECT_EQ(serverState->requests().back().query["userName"], "File Download");

    // The same estimate again, with a negative (unknown) actual size, changes nothing and tells nobody.
    manager->shutDownManagerState();
    ASSERT_TRUE(runUntil([&] { return serverState->openStreams() == 0; }));
    server->queueMethodAnswer(
        "getFileSizes",
        peers::JsonAnswer::withResult(json(R"({"c-2":{"fileSizeEstimated":5000,"fileSizeActual":-1}})")));
    manager->itemsDidChange();
    ASSERT_TRUE(runUntil([&] { return manager->managerState() != nullptr; }));
    EXPECT_EQ(c2->bytesExpectedActual(), 0);
    EXPECT_EQ(reports->progressChanges, 1);
    EXPECT_EQ(reports->itemChanges, 3);

    // With every size known no call goes out and the stream closes.
    c2->setBytesExpectedActual(8000);
    manager->itemsDidChange();
    EXPECT_EQ(manager->managerState(), nullptr);
    ASSERT_TRUE(runUntil([&] { return serverState->openStreams() == 0; }));
    const auto calls = sizeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], json(R"(["c-1","c-2"])"));
    EXPECT_EQ(calls[1], json(R"(["c-2"])"));
}

TEST_F(DownloadFileSizesServerTest, SizesFollowTheConversionUntilTheTransferBegins)
{
    conversions->enqueue("c-1", 2000000, kSize);
    auto manager = OVDownloadManager::make(connection);
    auto reports = std::make_shared<DownloadReports>();
    manager->registerDelegate(reports);
    ASSERT_TRUE(manager->downloadItemWithId("c-1", "c-1.mp4"));
    auto item = manager->activeItemForItemId("c-1");

    // The server's estimate first, then the manager's own stream.
    ASSERT_TRUE(runUntil([&] { return item->bytesExpectedEstimation() == 2000000 && serverState->openStreams() == 1; }));
    EXPECT_EQ(serverState->requests().back().query["userName"], "File Download");

    // The conversion's pace: 50,000,000 bytes at a quarter make 200,000,000.
    const int before = reports->progressChanges;
    conversions->setProgress(0.25, 50000000);
    ASSERT_TRUE(runUntil([&] { return item->bytesExpectedEstimation() == 200000000; }));
    EXPECT_GT(reports->progressChanges, before);
    EXPECT_EQ(item->bytesExpectedActual(), 0);

    // Once converted, the file is sent; its actual size ends the need for the stream.
    conversions->finishCurrent();
    ASSERT_TRUE(runUntil([&] {
        return item->bytesExpectedActual() == int64_t(kSize) && manager->managerState() == nullptr &&
               serverState->openStreams() == 0;
    }));
    for (const auto& ids : conversions->fileSizeRequests()) EXPECT_EQ(ids, std::vector<std::string>{"c-1"});
}

// While the server converts the file, the transfer it holds carries nothing: there is no speed to
// give (the queue's line says "TBD"), until the file comes.
TEST_F(DownloadFileSizesServerTest, WhileTheServerConvertsNoSpeedCanBeGiven)
{
    conversions->enqueue("c-1", 2000000, kSize);
    auto manager = OVDownloadManager::make(connection);
    ASSERT_TRUE(manager->downloadItemWithId("c-1", "c-1.mp4"));
    auto item = manager->activeItemForItemId("c-1");
    ASSERT_TRUE(runUntil([&] {
        return item->bytesExpectedEstimation() == 2000000 && !manager->downloadStates().empty() &&
               manager->downloadStates().front()->task() != nullptr;
    }));
    EXPECT_EQ(manager->downloadSpeed(), OVDownloadManager::kNoDownloadSpeed);
    EXPECT_EQ(item->bytesWritten(), 0);

    // The converted file comes, and the transfer carries it.
    conversions->finishCurrent();
    ASSERT_TRUE(runUntil([&] { return item->bytesExpectedActual() == int64_t(kSize) || manager->activeItems().empty(); }));
}

// A queued file the server no longer has (its conversion was stopped there, or forgotten) is
// refused by name: the item fails with "File Not Found" rather than waiting for ever.
TEST_F(DownloadFileSizesServerTest, AFileTheServerNoLongerHasFails)
{
    downloads->setRefusesUnknownItems(true);
    auto manager = OVDownloadManager::make(connection);
    ASSERT_TRUE(manager->downloadItemWithId("c-7", "c-7.mp4"));
    ASSERT_TRUE(runUntil([&] { return manager->activeItems().empty() && manager->failedItems().size() == 1; }));
    auto failed = manager->failedItems().front();
    EXPECT_EQ(failed->itemId(), "c-7");
    ASSERT_TRUE(failed->error());
    EXPECT_EQ(failed->error()->localizedDescription(), kOVDownloadFileNotFoundMessage);
}

// Every change of the lists asks for the sizes again, and the stream runs beside those calls: an
// answer to a call sent before the conversion moved on keeps the server's older estimate to
// itself, while the actual sizes it names still count.
TEST_F(DownloadFileSizesServerTest, AnAnswerAskedForBeforeTheConversionMovedKeepsTheNewerEstimate)
{
    conversions->enqueue("c-1", 2000000, kSize);
    auto manager = OVDownloadManager::make(connection);
    manager->setPaused(true, {});
    auto item = queueItem("c-1"), other = queueItem("c-2");
    manager->activeItems() = {item, other};
    manager->itemsDidChange();
    ASSERT_TRUE(runUntil([&] { return item->bytesExpectedEstimation() == 2000000 && serverState->openStreams() == 1; }));

    // The next call is held at the server until the conversion has moved on.
    server->gate("sizes").close();
    server->handleMethod("getFileSizes", [this](const peers::JsonCall&) {
        server->gate("sizes").pass();
        return peers::JsonAnswer::withResult(
            json(R"({"c-1":{"fileSizeEstimated":2000000},"c-2":{"fileSizeActual":7000}})"));
    });
    manager->itemsDidChange();
    ASSERT_TRUE(runUntil([&] { return server->gate("sizes").waiting() == 1; }));
    conversions->setProgress(0.25, 50000000);
    ASSERT_TRUE(runUntil([&] { return item->bytesExpectedEstimation() == 200000000; }));
    server->gate("sizes").release();
    ASSERT_TRUE(runUntil([&] { return other->bytesExpectedActual() == 7000; }));
    EXPECT_EQ(item->bytesExpectedEstimation(), 200000000);

    // A call sent after that progress is the server's word again.
    manager->itemsDidChange();
    ASSERT_TRUE(runUntil([&] { return item->bytesExpectedEstimation() == 2000000; }));
}

TEST_F(DownloadFileSizesServerTest, OlderServersSendOneCombinedValue)
{
    conversions->setCombinedForm(true);
    conversions->enqueue("c-1", 2000000, kSize);
    auto manager = OVDownloadManager::make(connection);
    manager->setPaused(true, {});
    auto item = queueItem("c-1");
    manager->activeItems() = {item};
    manager->itemsDidChange();
    ASSERT_TRUE(runUntil([&] { return item->bytesExpectedEstimation() == 2000000 && serverState->openStreams() == 1; }));
    conversions->setProgress(0.5, 3000000);
    EXPECT_TRUE(runUntil([&] { return item->bytesExpectedEstimation() == 6000000; }));
}

TEST_F(DownloadFileSizesServerTest, RemovingTheConnectionClosesTheStream)
{
    conversions->enqueue("c-1", 2000000, kSize);
    auto manager = OVDownloadManager::managerForConnection(connection);
    manager->setPaused(true, {});
    manager->activeItems() = {queueItem("c-1")};
    manager->itemsDidChange();
    ASSERT_TRUE(runUntil([&] { return serverState->openStreams() == 1; }));
    OVConnectionManager::instance()->removeConnection(connection);
    EXPECT_EQ(manager->managerState(), nullptr);
    EXPECT_TRUE(runUntil([&] { return serverState->openStreams() == 0; }));
}

}  // namespace
