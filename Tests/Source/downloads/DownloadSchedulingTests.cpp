// The download queue, the scheduling pass against the media server, the binding of generic
// transfers to the items the server names, the URL forms, progress and the download speed.

#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Network/DnsSd.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/downloads/OVURLSessionTaskResumeData.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Source/downloads/DownloadTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using Item = OVDownloadManagerQueueItem;
using State = OVDownloadManagerDownloadState;

class DownloadSchedulingTest : public DownloadTestFixture {
protected:
    // A manager whose passes do nothing (paused), for the list operations.
    static std::shared_ptr<OVDownloadManager> pausedManager(const std::string& connectionId)
    {
        auto manager = OVDownloadManager::make(record(connectionId));
        manager->setPaused(true, {});
        return manager;
    }
};

TEST_F(DownloadSchedulingTest, QueueingAndRequeueingFailedItems)
{
    auto manager = pausedManager("conn-queue");
    EXPECT_TRUE(manager->downloadItemWithId("a", "a.mp4"));
    EXPECT_FALSE(manager->downloadItemWithId("a", "a.mp4"));
    EXPECT_FALSE(manager->downloadItemWithId("a", "other.mp4"));
    ASSERT_EQ(manager->activeItems().size(), 1u);

    const fnd::Data resume{'r', 'd'};
    for (const char* name : {"b.mp4", "b-renamed.mp4"}) {
        auto failed = std::make_shared<Item>();
        failed->setItemId("b");
        failed->setFileName(std::string(name));
        failed->setResumeData(resume);
        failed->setError(fnd::Error::make("URLErrorDomain", -1005));
        failed->setBytesExpectedActual(500);
        failed->setBytesWritten(300);
        manager->failedItems().push_back(failed);
    }
    EXPECT_TRUE(manager->downloadItemWithId("b", "b.mp4"));
    ASSERT_EQ(manager->activeItems().size(), 2u);
    auto moved = manager->activeItems()[1];
    EXPECT_EQ(moved->fileName(), "b.mp4");
    EXPECT_FALSE(moved->resumeData());
    EXPECT_FALSE(moved->error());
    EXPECT_EQ(moved->bytesWritten(), 0);
    EXPECT_EQ(moved->bytesExpected(), 0);
    ASSERT_EQ(manager->downloadStates().size(), 1u);
    EXPECT_EQ(manager->downloadStates()[0]->itemId(), "b");
    EXPECT_EQ(manager->downloadStates()[0]->resumeData(), resume);
    // The failed item of another name stays where it was.
    ASSERT_EQ(manager->failedItems().size(), 1u);
    EXPECT_EQ(manager->failedItems()[0]->fileName(), "b-renamed.mp4");
    EXPECT_TRUE(manager->containsItemWithId("b"));
    EXPECT_EQ(manager->queueItemForState(manager->downloadStates()[0]), moved);
    EXPECT_EQ(manager->downloadStateForItem(moved), manager->downloadStates()[0]);
}

TEST_F(DownloadSchedulingTest, DownloadUrls)
{
    auto connection = record("conn-url");
    auto manager = OVDownloadManager::make(connection);
    OVPasswordManager::instance()->setFallbackCredentials(
        std::make_shared<OVPasswordManagerCredentials>(std::string("u s/é"), "p&w=1"), "conn-url");
    auto info = OVAppInfo::instance();
    char version[64];
    snprintf(version, sizeof version, "%f", info->currentVersion());
    const std::string query =
        "/itemDownload?userName=u%20s%2F%C3%A9&password=p%26w%3D1&clientId=" + info->clientId() + "&clientVersion=" + version;

    struct Case {
        const char* host;
        double serverVersion;
        const char* scheme;
    };
    for (const Case& c : {Case{"127.0.0.1", 200.9092, "http"}, Case{"192.168.1.20", 201.0, "http"},
                          Case{"127.0.0.1", 200.9091, "https"}, Case{"203.0.113.5", 200.9092, "https"}}) {
        SCOPED_TRACE(std::string(c.host) + " " + std::to_string(c.serverVersion));
        manager->setServerVersion(c.serverVersion);
        EXPECT_EQ(manager->downloadURLForAddress(OVServerAddress(c.host, 45000)),
                  std::string(c.scheme) + "://" + c.host + ":45000" + query);
    }
    EXPECT_EQ(OVDownloadManager::downloadURLForAddress(OVServerAddress("203.0.113.5", 45001), "m 1&x"),
              "http://203.0.113.5:45001/itemDirectStream?mappedId=m%201%26x");

    // Without credentials the server gets empty values.
    OVPasswordManager::instance()->setFallbackCredentials(nullptr, "conn-url");
    manager->setServerVersion(0);
    EXPECT_EQ(manager->downloadURLForAddress(OVServerAddress("127.0.0.1", 45000)),
              "https://127.0.0.1:45000/itemDownload?userName=&password=&clientId=" + info->clientId() +
                  "&clientVersion=" + version);
}

TEST_F(DownloadSchedulingTest, CredentialsFromUrls)
{
    struct Case {
        const char* url;
        std::optional<std::string> userName;
        std::string password;
    };
    for (const Case& c : {
             Case{"https://h:1/itemDownload?userName=a%20b&password=&flag&clientId=x", std::string("a b"), ""},
             Case{"https://h:1/itemDownload?password=p%3Dq%26&userName=", std::nullopt, "p=q&"},
             Case{"https://h:1/itemDownload?userName=a=b&password=c", std::string("a=b"), "c"},
             Case{"https://h:1/itemDownload", std::nullopt, ""},
             Case{"https://h:1/x?userName=%zz%4", std::string("%zz%4"), ""},
         }) {
        SCOPED_TRACE(c.url);
        auto credentials = OVDownloadManager::credentialsFromURL(c.url);
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->userName(), c.userName);
        EXPECT_EQ(credentials->password(), c.password);
    }
}

TEST_F(DownloadSchedulingTest, DownloadSpeedOverTheLastTwentySeconds)
{
    auto& clock = fnd::Clock::installManual();
    auto manager = pausedManager("conn-speed");
    manager->setPaused(false, {});
    const double t0 = fnd::Date::now().timeIntervalSinceReferenceDate();
    auto& events = manager->bytesWrittenEvents();
    events = {{t0, 100000}};
    EXPECT_EQ(manager->downloadSpeed(), OVDownloadManager::kNoDownloadSpeed);
    events = {{t0, 100000}, {t0 + 1.9, 100000}};
    EXPECT_EQ(manager->downloadSpeed(), OVDownloadManager::kNoDownloadSpeed);
    events = {{t0 - 4, 100000}, {t0 - 2, 100000}, {t0, 100000}};
    EXPECT_EQ(manager->downloadSpeed(), 75000u);
    // Samples older than 20 s no longer count.
    events = {{t0 - 4, 100000}, {t0 + 15, 100000}, {t0 + 17, 100000}};
    clock.advance(17);
    EXPECT_EQ(manager->downloadSpeed(), 100000u);  // 200,000 bytes over 2 s
    // Once no byte has come for 2 s, the samples no longer give the transfer's speed.
    clock.advance(2);
    EXPECT_EQ(manager->downloadSpeed(), 100000u);
    clock.advance(0.01);
    EXPECT_EQ(manager->downloadSpeed(), OVDownloadManager::kNoDownloadSpeed);
    manager->activeItems().push_back(std::make_shared<Item>());  // an empty queue is never paused
    manager->setPaused(true, {});
    EXPECT_EQ(manager->downloadSpeed(), 0u);
}

// The scheduling pass and the transfers against the media server.
class DownloadSchedulingServerTest : public DownloadServerFixture {
protected:
    void SetUp() override
    {
        DownloadServerFixture::SetUp();
        for (const char* id : {"v-1", "v-2", "v-3"}) downloads->addVirtualItem(id, kSize);
    }

    // The "queuedItemIds" of each "updateDownloadQueue" call, in the order the server took them.
    std::vector<std::vector<std::string>> queueCalls() const
    {
        std::vector<std::vector<std::string>> calls;
        for (const auto& entry : server->log().entries("/json-1.0")) {
            if (!entry.json || (*entry.json)["method"] != "updateDownloadQueue") continue;
            calls.emplace_back();
            for (const auto& id : (*entry.json)["params"]["queuedItemIds"]) calls.back().push_back(id.asString());
        }
        return calls;
    }

    // The names of the partial files in the temporary folder.
    static std::set<std::string> partialFiles()
    {
        std::set<std::string> names;
        for (const auto& name : fnd::File::list(fnd::Paths::tmp()))
            if (name.rfind("download-", 0) == 0) names.insert(name);
        return names;
    }

    // Asks for v-1, whose transfer the server holds at its gate "itemDownload" (closed by the
    // caller); the manager's one transfer. Call under ASSERT_NO_FATAL_FAILURE.
    void startHeldDownload(OVDownloadManager& manager, std::vector<std::shared_ptr<net::DownloadTask>>& transfers)
    {
        ASSERT_TRUE(manager.downloadItemWithId("v-1", "v-1.mp4"));
        ASSERT_TRUE(runUntil([&] { return server->gate("itemDownload").waiting() == 1; }));
        transfers = manager.urlSession()->tasks();
        ASSERT_EQ(transfers.size(), 1u);
    }

    // Asks for v-1 and v-2, whose transfers the server holds at its gate "itemDownload" (closed by
    // the caller), until both wait there and the server's queue for `client` names both. Call
    // under ASSERT_NO_FATAL_FAILURE.
    void startTwoHeldDownloads(OVDownloadManager& manager, const std::string& client)
    {
        for (const char* id : {"v-1", "v-2"}) ASSERT_TRUE(manager.downloadItemWithId(id, std::string(id) + ".mp4"));
        ASSERT_TRUE(runUntil([&] {
            return manager.downloadStates().size() == 2 && server->gate("itemDownload").waiting() == 2 &&
                   downloads->queue(client) == std::vector<std::string>{"v-1", "v-2"};
        }));
    }

    // While one lives, the main loop runs in the tracking mode only: the transfers' progress
    // reports (performed in the default mode) wait, while the news of their ends (on the delegate
    // queue, which runs in every mode) comes.
    class ReportsHeld {
    public:
        ReportsHeld() { fnd::RunLoop::main().pushMode(fnd::kTrackingRunLoopMode, this); }
        ~ReportsHeld() { end(); }
        ReportsHeld(const ReportsHeld&) = delete;
        ReportsHeld& operator=(const ReportsHeld&) = delete;
        void end()
        {
            if (ended_) return;
            ended_ = true;
            fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, this);
        }

    private:
        bool ended_ = false;
    };

    // Whether the manager has heard of each transfer's end: the platform marks a task completed
    // in the delegate call that tells of it, so a task ended at the client but not yet told of
    // (or whose news is not even queued yet) is not.
    static bool told(const std::vector<std::shared_ptr<net::DownloadTask>>& tasks)
    {
        return std::all_of(tasks.begin(), tasks.end(),
                           [](const auto& t) { return t->state() == net::DownloadTask::State::Completed; });
    }

    // Whether the manager's session journal holds no transfer: one that ended with an error
    // leaves it once its error and resume data are settled, just before its news is queued, so
    // that whatever the manager does from then on cannot change that news.
    static bool journalEmpty(const OVDownloadManager& manager)
    {
        auto journal = fnd::File::read(net::DownloadSession::journalPathForIdentifier(manager.sessionId()));
        return !journal || net::DownloadSession::readJournal(*journal) == 0;
    }

    // The active item with that id, or null.
    static std::shared_ptr<Item> activeItem(OVDownloadManager& manager, const std::string& id)
    {
        for (const auto& item : manager.activeItems())
            if (item->itemId() == id) return item;
        return nullptr;
    }

    // Asks for v-1 and v-2, v-2 still converting: v-1's transfer stops after 64 KiB (the server's
    // stall, until the gate "itemDownload.stall" is released), and the second transfer waits at
    // the server, named for no item, for something it may send, answered as `later` then. Then
    // the user cancels v-1, which keeps its bytes as resume data in the failed list. With
    // holdQueue, the server hears no queue from the cancel on. Call under ASSERT_NO_FATAL_FAILURE.
    void cancelAStalledFirstOfTwo(OVDownloadManager& manager, const peers::DownloadMode& later, bool holdQueue)
    {
        downloads->setReady("v-2", false);
        downloads->setMode(later);
        downloads->queueMode(peers::DownloadMode::stallAt(kStall));
        for (const char* id : {"v-1", "v-2"}) ASSERT_TRUE(manager.downloadItemWithId(id, std::string(id) + ".mp4"));
        ASSERT_TRUE(runUntil([&] {
            auto first = activeItem(manager, "v-1");
            return first && first->bytesWritten() == int64_t(kStall) && manager.urlSession()->tasks().size() == 2 &&
                   manager.downloadStates().size() == 2;
        }));
        if (holdQueue) server->gate("json:updateDownloadQueue").close();
        manager.cancelDownloadWithId("v-1");
        ASSERT_TRUE(runUntil([&] {
            return manager.failedItems().size() == 1 && manager.failedItems()[0]->resumeData() &&
                   manager.urlSession()->tasks().size() == 1;
        }));
        ASSERT_EQ(manager.downloadStates().size(), 1u);
        ASSERT_FALSE(manager.downloadStates()[0]->itemId());
    }

    // Transfers that asked to continue from the stall.
    int resumedFromTheStall() const
    {
        int n = 0;
        for (const auto& entry : server->log().entries("/itemDownload"))
            n += entry.header("Range") == "bytes=" + std::to_string(kStall) + "-";
        return n;
    }

    static constexpr uint64_t kSize = 300 * 1024;
    static constexpr uint64_t kStall = 64 * 1024;
};

TEST_F(DownloadSchedulingServerTest, GenericTransfersAreBoundToTheItemsTheServerNames)
{
    class Watch : public OVDownloadManagerDelegate {
    public:
        void ovDownloadManagerItemsDidChange(OVDownloadManager& manager) override
        {
            for (const auto& s : manager.downloadStates())
                if (s->itemId()) bound.insert(*s->itemId());
        }
        void ovDownloadManagerDownloadProgressDidChange(OVDownloadManager&) override { ++reports; }
        int reports = 0;
        std::set<std::string> bound;
    };
    auto watch = std::make_shared<Watch>();
    auto manager = OVDownloadManager::make(connection);
    manager->registerDelegate(watch);
    for (const char* id : {"v-1", "v-2", "v-3"}) ASSERT_TRUE(manager->downloadItemWithId(id, std::string(id) + ".mp4"));

    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() == 3; }));
    // One queue call at a time, the items added while the first was under way in the next, so
    // that the server never ends with an older queue than the manager's.
    const auto calls = queueCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"v-1"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"v-1", "v-2", "v-3"}));
    EXPECT_EQ(watch->bound, (std::set<std::string>{"v-1", "v-2", "v-3"}));
    for (const auto& item : manager->completedItems()) {
        EXPECT_EQ(item->bytesWritten(), int64_t(kSize));
        EXPECT_EQ(item->bytesExpectedActual(), int64_t(kSize));
    }
    EXPECT_GT(watch->reports, 0);
    // Each item once, however often the server sent it.
    std::set<std::string> completed;
    for (const auto& item : manager->completedItems()) EXPECT_TRUE(completed.insert(item->itemId().value_or("")).second);
}

// A transfer's end is delivered before the progress reports it sent on their way, and a server
// whose queue still names an item sends it to every transfer that asks while no other is sending
// it. Both transfers here bring v-1 whole before the program hears of either: v-1 is stored once,
// with the bytes its transfer brought, and the second copy neither stores it again nor makes the
// manager ask the server for it anew.
TEST_F(DownloadSchedulingServerTest, AnItemSentTwiceBeforeAnyReportIsStoredOnceWithItsBytes)
{
    fnd::Clock::installManual();  // no timed pass comes in between
    auto reports = std::make_shared<DownloadReports>();
    auto manager = OVDownloadManager::make(connection);
    manager->registerDelegate(reports);
    const std::string client = OVAppInfo::instance()->clientId();
    server->gate("itemDownload").close();
    ASSERT_NO_FATAL_FAILURE(startTwoHeldDownloads(*manager, client));
    // The server's queue as it was when only the first pass had reached it.
    downloads->setQueue(client, {"v-1"});
    auto events = fnd::OperationQueue::main();
    events->setSuspended(true);
    server->gate("itemDownload").release();
    // Both transfers end at the client; nothing of them has been delivered yet.
    const bool ended = runUntil([&] { return manager->urlSession()->tasks().empty(); });
    events->setSuspended(false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(downloads->transfersStarted(), 2);

    // Both stored, each once with the bytes its transfer brought, whatever their reports did
    // meanwhile. Which comes first is not promised: once the second copy of v-1 is dropped, v-2 is
    // asked for while v-1 still waits for its details, and on a busy machine v-2's whole transfer
    // can end first.
    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() >= 2; }));
    std::vector<std::string> completed;
    for (const auto& item : manager->completedItems()) {
        completed.push_back(item->itemId().value_or(""));
        EXPECT_EQ(item->bytesWritten(), int64_t(kSize)) << completed.back();
        EXPECT_EQ(item->bytesExpectedActual(), int64_t(kSize)) << completed.back();
    }
    std::sort(completed.begin(), completed.end());
    EXPECT_EQ(completed, (std::vector<std::string>{"v-1", "v-2"}));
    EXPECT_GT(reports->progressChanges, 0);
    // One more transfer, for v-2, after a pass that no longer names v-1.
    EXPECT_EQ(downloads->transfersStarted(), 3);
    EXPECT_EQ(queueCalls(), (std::vector<std::vector<std::string>>{{"v-1"}, {"v-1", "v-2"}, {"v-2"}}));
    EXPECT_TRUE(manager->downloadStates().empty());
    EXPECT_TRUE(manager->failedItems().empty());
}

// A transfer whose connection broke after some bytes hands over its partial file as resume data.
// When its slot is gone by the time that news arrives (here paused away: the pause cancels a
// transfer the server has not named an item for, which had already ended), nobody continues from
// the file, and it must not stay behind.
TEST_F(DownloadSchedulingServerTest, ALostTransferWhoseSlotIsGoneLeavesNoPartialFile)
{
    fnd::Clock::installManual();
    auto manager = OVDownloadManager::make(connection);
    // Partial files of other tests' transfers may still be on their way out of the folder.
    const int before = [] {
        int n = 0;
        for (const auto& name : fnd::File::list(fnd::Paths::tmp()))
            if (name.rfind("download-", 0) == 0) ++n;
        return n;
    }();
    auto partials = [&] {
        int n = -before;
        for (const auto& name : fnd::File::list(fnd::Paths::tmp()))
            if (name.rfind("download-", 0) == 0) ++n;
        return n;
    };
    server->gate("itemDownload").close();
    downloads->queueMode(peers::DownloadMode::dropAt(100 * 1024));
    std::vector<std::shared_ptr<net::DownloadTask>> transfers;
    ASSERT_NO_FATAL_FAILURE(startHeldDownload(*manager, transfers));
    auto events = fnd::OperationQueue::main();
    events->setSuspended(true);
    server->gate("itemDownload").release();
    const bool ended = runUntil([&] { return manager->urlSession()->tasks().empty() && journalEmpty(*manager); });
    const int leftByTheTransfer = partials();
    manager->setPaused(true, {});
    events->setSuspended(false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(leftByTheTransfer, 1);  // the partial file, handed over with the news
    EXPECT_TRUE(manager->downloadStates().empty());
    ASSERT_TRUE(runUntil([&] { return told(transfers) && events->operationCount() == 0; }));
    EXPECT_EQ(partials(), 0);
}

// Downloads are paused and the server is removed at once, before the pause's cancellation has
// answered: the resume data it brings arrives at a manager that was stopped, whose slots nobody
// continues, and the partial file it names must go with it rather than stay behind for good.
TEST_F(DownloadSchedulingServerTest, ResumeDataArrivingAfterTheManagerStoppedLeavesNoPartialFile)
{
    fnd::Clock::installManual();  // no timed pass comes in between
    auto manager = OVDownloadManager::make(connection);
    const auto before = partialFiles();
    auto added = [&] {
        std::set<std::string> out;
        for (const auto& name : partialFiles())
            if (!before.count(name)) out.insert(name);
        return out;
    };
    downloads->queueMode(peers::DownloadMode::stallAt(100 * 1024));
    ASSERT_TRUE(manager->downloadItemWithId("v-1", "v-1.mp4"));
    // The transfer holds 100 KiB of v-1, and its slot knows the item (so pausing keeps its bytes).
    ASSERT_TRUE(runUntil([&] {
        return downloads->bodyBytesSent() == 100 * 1024 && manager->downloadStates().size() == 1 &&
               manager->downloadStates()[0]->itemId() == "v-1" && manager->downloadStates()[0]->task() &&
               manager->downloadStates()[0]->task()->countOfBytesReceived() == 100 * 1024;
    }));
    const auto transfers = manager->urlSession()->tasks();
    ASSERT_EQ(transfers.size(), 1u);
    auto events = fnd::OperationQueue::main();
    events->setSuspended(true);
    manager->setPaused(true, {});
    // The transfer has stopped and handed its partial file to the answer that waits in the queue.
    const bool handedOver = runUntil([&] { return journalEmpty(*manager); });
    const auto onTheirWay = added();
    manager->stopEverything();
    events->setSuspended(false);
    ASSERT_TRUE(handedOver);
    EXPECT_EQ(onTheirWay.size(), 1u);
    ASSERT_TRUE(runUntil([&] { return told(transfers) && events->operationCount() == 0; }));
    const auto left = added();
    EXPECT_TRUE(left.empty()) << *left.begin();
    server->gate("itemDownload.stall").release();
}

// A transfer breaks off after some bytes, but the manager hears the item it brought named only
// with that news, after the item left the queue (here cancelled; a copy stored from another
// transfer is the same): nobody continues from the partial file, which goes with the slot at
// once rather than at a later pass.
TEST_F(DownloadSchedulingServerTest, ALostTransferNamingAnItemThatLeftLeavesNoPartialFile)
{
    fnd::Clock::installManual();  // no timed pass comes in between
    auto manager = OVDownloadManager::make(connection);
    const auto before = partialFiles();
    server->gate("itemDownload").close();
    downloads->queueMode(peers::DownloadMode::stallAt(100 * 1024));
    std::vector<std::shared_ptr<net::DownloadTask>> transfers;
    ASSERT_NO_FATAL_FAILURE(startHeldDownload(*manager, transfers));
    // Progress reports (performed in the default mode of the main loop) wait, so the slot does
    // not learn its item from them; the news of the end (on the delegate queue, which runs in
    // every mode) does not.
    ReportsHeld held;
    server->gate("itemDownload").release();
    const bool sent = runUntil([&] { return downloads->bodyBytesSent() == 100 * 1024; });
    const bool unbound = manager->downloadStates().size() == 1 && !manager->downloadStates()[0]->itemId();
    // The pass the cancellation starts waits on the server, so it resumes nothing meanwhile.
    server->gate("json:updateDownloadQueue").close();
    manager->cancelDownloadWithId("v-1");
    server->gate("itemDownload.stall").release();  // the connection breaks
    const bool ended = runUntil([&] { return told(transfers); });
    held.end();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(unbound);
    EXPECT_TRUE(manager->downloadStates().empty());
    std::set<std::string> left;
    for (const auto& name : partialFiles())
        if (!before.count(name)) left.insert(name);
    EXPECT_TRUE(left.empty()) << *left.begin();
    ASSERT_EQ(manager->failedItems().size(), 1u);
    EXPECT_EQ(manager->failedItems()[0]->error()->localizedDescription(), "Download Cancelled by User");
    server->gate("json:updateDownloadQueue").release();
}

// The server sends an item to a second transfer while its queue still names it. One copy comes
// whole, the other breaks off and hands over its partial file as resume data. Once the whole copy
// is stored, nobody continues the other: its slot and partial file go at once (not only at a
// later pass, which may never come before the program ends), and the items left are asked for.
TEST_F(DownloadSchedulingServerTest, AStoredItemTakesTheSlotsAndPartialFilesOfItsOtherCopies)
{
    fnd::Clock::installManual();  // no timed pass comes in between
    auto manager = OVDownloadManager::make(connection);
    const std::string client = OVAppInfo::instance()->clientId();
    server->gate("itemDownload").close();
    ASSERT_NO_FATAL_FAILURE(startTwoHeldDownloads(*manager, client));
    const auto transfers = manager->urlSession()->tasks();
    ASSERT_EQ(transfers.size(), 2u);
    // Both transfers get v-1, one after the other: one copy whole, the other cut after 100 KiB.
    downloads->setQueue(client, {"v-1"});
    downloads->queueMode(peers::DownloadMode::normal());
    downloads->queueMode(peers::DownloadMode::dropAt(100 * 1024));
    // The description of v-1 waits until both copies' news is in.
    server->gate("json:loadItems").close();
    // The news of each transfer's end reaches the manager as it comes (on the delegate queue,
    // which runs in every mode of the main loop), while their progress reports (performed in
    // the default mode) wait: so the copies are not compared while they run.
    ReportsHeld held;
    server->gate("itemDownload").release();
    const bool ended = runUntil([&] { return told(transfers); });
    server->gate("itemDownload").close();  // transfers opened later wait
    held.end();
    ASSERT_TRUE(ended);
    EXPECT_EQ(downloads->transfersStarted(), 2);
    ASSERT_TRUE(runUntil([&] { return server->gate("json:loadItems").waiting() == 1; }));

    // The whole copy is being stored; the broken one waits with its partial file.
    std::optional<std::string> partial;
    int finishing = 0;
    for (const auto& state : manager->downloadStates()) {
        EXPECT_EQ(state->itemId(), "v-1");
        if (state->finishing()) ++finishing;
        if (state->resumeData()) partial = OVURLSessionTaskResumeData(*state->resumeData()).localPath();
    }
    EXPECT_EQ(manager->downloadStates().size(), 2u);
    EXPECT_EQ(finishing, 1);
    ASSERT_TRUE(partial);
    EXPECT_TRUE(fnd::File::exists(*partial));

    server->gate("json:loadItems").release();
    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() == 1; }));
    EXPECT_EQ(manager->completedItems()[0]->itemId(), "v-1");
    for (const auto& state : manager->downloadStates()) EXPECT_NE(state->itemId(), "v-1");
    EXPECT_FALSE(fnd::File::exists(*partial));
    // v-2 is asked for without waiting for a timed pass.
    server->gate("itemDownload").release();
    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() == 2; }));
    EXPECT_EQ(manager->completedItems()[1]->itemId(), "v-2");
    EXPECT_EQ(queueCalls().back(), (std::vector<std::string>{"v-2"}));
    EXPECT_TRUE(manager->downloadStates().empty());
    EXPECT_TRUE(manager->failedItems().empty());
}

// A generic transfer whose answer never named an item times out after some bytes: its error
// hands over the partial file as resume data, which no item takes, whether the slot is still
// there when the news arrives or was paused away before. The file must not stay, nothing fails,
// and the item is asked for again.
TEST_F(DownloadSchedulingServerTest, ATimedOutTransferWithoutAnItemLeavesNoPartialFile)
{
    auto& clock = fnd::Clock::installManual();
    auto manager = OVDownloadManager::make(connection);
    manager->setServerVersion(202.03);
    const std::string client = OVAppInfo::instance()->clientId();
    auto events = fnd::OperationQueue::main();
    int transfers = 0;
    for (const bool slotGoneFirst : {false, true}) {
        SCOPED_TRACE(slotGoneFirst ? "slot paused away first" : "slot still there");
        const std::string id = slotGoneFirst ? "v-2" : "v-1";
        auto item = std::make_shared<Item>();
        item->setItemId(id);
        item->setFileName(id + ".mp4");
        manager->activeItems().push_back(item);
        downloads->setQueue(client, {id});
        // The item comes without its name and stops after 100 KiB.
        downloads->queueMode(peers::DownloadMode::stallAt(100 * 1024).unnamed());
        // A generic transfer as a pass opens it (plain HTTP to a local server, so no certificate
        // question waits for the delegate), but one that gives up after two seconds of silence
        // (the manager's own wait ten minutes).
        const std::string url =
            manager->downloadURLForAddress(*OVServerAddress::addressWithHostName("127.0.0.1", server->port()));
        ASSERT_EQ(url.rfind("http://", 0), 0u) << url;
        net::Request request(url, net::CachePolicy::ReloadIgnoringLocalCacheData, 2.0);
        auto task = manager->urlSession()->downloadTask(request);
        ASSERT_TRUE(task);
        auto slot = std::make_shared<State>();
        slot->setTask(task);
        slot->setTaskId(task->taskIdentifier());
        manager->downloadStates().push_back(slot);
        const auto before = partialFiles();
        // All news waits until the end is settled (its partial file still there); then the news
        // of the end comes on the delegate queue, which runs in every mode of the main loop,
        // while the progress reports (performed in the default mode) wait, so that none gives
        // the transfer up before its end is told.
        events->setSuspended(true);
        task->resume();
        bool ended = runUntil([&] { return manager->urlSession()->tasks().empty() && journalEmpty(*manager); });
        std::set<std::string> kept;
        for (const auto& name : partialFiles())
            if (!before.count(name)) kept.insert(name);
        if (slotGoneFirst) manager->setPaused(true, {});  // drops the slot of no item
        ReportsHeld held;
        events->setSuspended(false);
        ended = ended && runUntil([&] { return told({task}); });
        held.end();
        server->gate("itemDownload.stall").release();
        ASSERT_TRUE(ended);
        EXPECT_EQ(task->countOfBytesReceived(), 100 * 1024);  // timed out after the bytes
        ASSERT_EQ(kept.size(), 1u);  // the partial file, handed over with the time-out
        EXPECT_TRUE(manager->downloadStates().empty());
        for (const auto& name : kept) EXPECT_FALSE(fnd::File::exists(fnd::Paths::tmp() + name)) << name;
        EXPECT_EQ(manager->activeItems().size(), 1u);
        EXPECT_TRUE(manager->failedItems().empty());
        // Asked for again: by the retry pass, or by the pass that ends the pause.
        if (slotGoneFirst)
            manager->setPaused(false, {});
        else
            clock.advance(5.0);
        ASSERT_TRUE(runUntil([&] { return manager->activeItems().empty(); }));
        EXPECT_EQ(manager->completedItems().back()->itemId(), id);
        EXPECT_EQ(downloads->transfersStarted(), transfers += 2);
        EXPECT_TRUE(manager->downloadStates().empty());
    }
}

// A transfer of an item whose server goes silent in the middle of the body times out (here after
// two seconds, as its request says): the item keeps its bytes and waits, nothing fails, and the
// back-off's pass continues it from those bytes.
TEST_F(DownloadSchedulingServerTest, ATimedOutTransferOfAnItemIsTriedAgainFromItsBytes)
{
    auto& clock = fnd::Clock::installManual();
    auto manager = OVDownloadManager::make(connection);
    manager->setServerVersion(202.03);
    auto item = std::make_shared<Item>();
    item->setItemId(std::string("v-1"));
    item->setFileName(std::string("v-1.mp4"));
    manager->activeItems().push_back(item);
    downloads->setQueue(OVAppInfo::instance()->clientId(), {"v-1"});
    downloads->queueMode(peers::DownloadMode::stallAt(100 * 1024));
    const std::string url =
        manager->downloadURLForAddress(*OVServerAddress::addressWithHostName("127.0.0.1", server->port()));
    auto task = manager->urlSession()->downloadTask(net::Request(url, net::CachePolicy::ReloadIgnoringLocalCacheData, 2.0));
    ASSERT_TRUE(task);
    auto slot = std::make_shared<State>();
    slot->setTask(task);
    slot->setTaskId(task->taskIdentifier());
    manager->downloadStates().push_back(slot);
    task->resume();
    ASSERT_TRUE(runUntil([&] { return slot->resumeData() && !slot->task(); }));
    server->gate("itemDownload.stall").release();
    EXPECT_EQ(slot->itemId(), "v-1");
    EXPECT_EQ(slot->taskId(), State::kNoTaskId);
    EXPECT_EQ(OVURLSessionTaskResumeData(*slot->resumeData()).bytesReceived(), 100 * 1024);
    EXPECT_TRUE(manager->failedItems().empty());
    ASSERT_EQ(manager->activeItems().size(), 1u);
    EXPECT_TRUE(manager->serverLost());
    EXPECT_TRUE(manager->hasWaitingItems());

    clock.advance(5.0);
    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() == 1; }));
    EXPECT_EQ(lastItemDownloadRange(), "bytes=102400-");
    EXPECT_EQ(downloads->bodyBytesSent(), kSize);
}

// A generic transfer whose answer named no item breaks off after some bytes: its slot waits with
// the partial file as resume data. Resumed at the next pass, it is refused before the server
// names an item, and the slot, which knows no item, is given up: its partial file goes with it.
TEST_F(DownloadSchedulingServerTest, AnUnboundSlotGivenUpTakesItsPartialFile)
{
    auto& clock = fnd::Clock::installManual();
    auto manager = OVDownloadManager::make(connection);
    server->gate("itemDownload").close();
    downloads->queueMode(peers::DownloadMode::dropAt(100 * 1024).unnamed());
    downloads->queueMode(peers::DownloadMode::refused(503));
    std::vector<std::shared_ptr<net::DownloadTask>> transfers;
    ASSERT_NO_FATAL_FAILURE(startHeldDownload(*manager, transfers));
    // The end is told before any progress report (which would give the unnamed transfer up).
    ReportsHeld held;
    server->gate("itemDownload").release();
    const bool ended = runUntil([&] { return told(transfers); });
    held.end();
    ASSERT_TRUE(ended);
    ASSERT_EQ(manager->downloadStates().size(), 1u);
    auto slot = manager->downloadStates()[0];
    EXPECT_FALSE(slot->itemId());
    ASSERT_TRUE(slot->resumeData());
    const auto partial = OVURLSessionTaskResumeData(*slot->resumeData()).localPath();
    ASSERT_TRUE(partial);
    EXPECT_EQ(fnd::File::size(*partial).value_or(0), uint64_t(100 * 1024));

    // The retry pass resumes it from the bytes kept; the server refuses before naming an item, and
    // the slot goes. What comes after may follow at once (the manager asks for the item anew as
    // soon as it sees the server answer again), so the wait is for this slot's end, not for a
    // moment with no slot at all, which a busy machine can pass over between two looks.
    clock.advance(5.0);
    ASSERT_TRUE(runUntil([&] {
        const auto states = manager->downloadStates();
        return server->log().count("/itemDownload") >= 2 && std::find(states.begin(), states.end(), slot) == states.end();
    }));
    const auto resumed = server->log().entries("/itemDownload")[1];
    EXPECT_EQ(resumed.header("Range"), "bytes=102400-");
    EXPECT_FALSE(fnd::File::exists(*partial));
    EXPECT_TRUE(manager->failedItems().empty());
    // A later pass asks for the item anew.
    clock.advance(10.0);
    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() == 1; }));
    EXPECT_EQ(manager->completedItems()[0]->bytesWritten(), int64_t(kSize));
}

TEST_F(DownloadSchedulingServerTest, APassSendsOnlyTheItemsNobodyDownloads)
{
    auto manager = OVDownloadManager::make(connection);
    for (const char* id : {"v-1", "v-2", "v-3"}) {
        auto item = std::make_shared<Item>();
        item->setItemId(std::string(id));
        item->setFileName(std::string(id) + ".mp4");
        manager->activeItems().push_back(item);
    }
    manager->setPaused(true, {});
    // A slot waiting to resume v-2 from a partial file that is gone leaves the list, so v-2 is
    // sent again; a slot resuming v-3 from a partial file keeps v-3 away from the server.
    const std::string partial = fnd::Paths::tmp() + "sched-partial.tmp";
    fnd::File::remove(fnd::Paths::tmp() + "sched-missing.tmp");
    ASSERT_TRUE(fnd::File::writeAtomically(partial, std::string(1000, 'x')));
    auto resumeFor = [&](const std::string& path) {
        const std::string old = "https://10.0.0.2:5000/itemDownload?userName=old%20user&password=pw&clientId=c";
        fnd::Value d = fnd::Value::dictionary();
        d[net::kResumeInfoLocalPathKey] = path;
        d[net::kResumeInfoVersionKey] = int64_t(1);
        d[net::kResumeBytesReceivedKey] = int64_t(1000);
        d[net::kResumeDownloadURLKey] = old;
        d[net::kResumeCurrentRequestKey] = net::archiveRequest(net::Request(old));
        const std::string xml = fnd::PropertyList::writeXML(d);
        return fnd::Data(xml.begin(), xml.end());
    };
    auto gone = std::make_shared<State>(), kept = std::make_shared<State>();
    gone->setItemId("v-2");
    gone->setResumeData(resumeFor(fnd::Paths::tmp() + "sched-missing.tmp"));
    kept->setItemId("v-3");
    kept->setResumeData(resumeFor(partial));
    manager->downloadStates() = {gone, kept};
    downloads->setQueue(OVAppInfo::instance()->clientId(), {"stale"});
    // No transfer is answered, so no binding starts a later pass.
    server->gate("itemDownload").close();
    manager->setPaused(false, {});  // the pass
    ASSERT_TRUE(runUntil([&] { return manager->downloadStates().size() == 3; }));
    EXPECT_EQ(downloads->queue(OVAppInfo::instance()->clientId()), (std::vector<std::string>{"v-1", "v-2"}));
    EXPECT_EQ(manager->downloadStates()[0], kept);
    ASSERT_TRUE(kept->task());
    // The resumed transfer goes to the server's address now, with the credentials it had.
    const std::string url = kept->task()->currentRequest().url();
    EXPECT_EQ(url.rfind("https://127.0.0.1:" + std::to_string(server->port()) + "/itemDownload?userName=old%20user&password=pw&", 0), 0u) << url;
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(manager->downloadStates()[i]->itemId());
        EXPECT_TRUE(manager->downloadStates()[i]->task());
    }
    server->gate("itemDownload").release();
    fnd::File::remove(partial);
}

// A transfer resumed from its bytes takes the place of a transfer that waits unnamed, so that no
// more transfers run than items. Here the waiting one is left over from a cancelled item, and the
// queue holds only the resumed item, which comes slowly (the rest of it takes 6 s).
TEST_F(DownloadSchedulingServerTest, AResumedTransferGivesUpATransferThatWaitsUnnamed)
{
    auto manager = OVDownloadManager::make(connection);
    ASSERT_NO_FATAL_FAILURE(cancelAStalledFirstOfTwo(*manager, peers::DownloadMode::rateLimit(40 * 1024), false));
    manager->cancelDownloadWithId("v-2");
    // The server has heard that nothing is queued.
    const std::string client = OVAppInfo::instance()->clientId();
    ASSERT_TRUE(runUntil([&] {
        return manager->activeItems().empty() && manager->failedItems().size() == 2 && downloads->queue(client).empty() &&
               queueCalls().size() >= 3 && queueCalls().back().empty();
    }));
    ASSERT_EQ(manager->urlSession()->tasks().size(), 1u);  // the unnamed transfer waits on

    server->gate("itemDownload.stall").release();
    ASSERT_TRUE(manager->downloadItemWithId("v-1", "v-1.mp4"));
    // While v-1 comes, its transfer is the only one.
    ASSERT_TRUE(runUntil([&] {
        const auto& states = manager->downloadStates();
        return manager->urlSession()->tasks().size() == 1 && states.size() == 1 &&
               states[0]->itemId() == std::optional<std::string>("v-1") && states[0]->task();
    }));
    EXPECT_TRUE(manager->completedItems().empty());
    ASSERT_TRUE(runUntil([&] { return manager->completedItems().size() == 1; }, 60));
    EXPECT_TRUE(manager->urlSession()->tasks().empty());
    EXPECT_EQ(manager->completedItems()[0]->bytesWritten(), int64_t(kSize));
    EXPECT_EQ(resumedFromTheStall(), 1);
}

// A transfer the server answers with an item whose bytes another slot holds already (here as
// resume data, its pass not yet answered) is cancelled at its first report, rather than bringing
// the same file a second time beside the item's own transfer.
TEST_F(DownloadSchedulingServerTest, ASecondTransferForAnItemAlreadyServedIsCancelled)
{
    auto manager = OVDownloadManager::make(connection);
    // The waiting transfer will be sent v-1 slowly (the whole of it would take 15 s), from the
    // server's queue as the first passes left it.
    ASSERT_NO_FATAL_FAILURE(cancelAStalledFirstOfTwo(*manager, peers::DownloadMode::rateLimit(20 * 1024), true));
    ASSERT_TRUE(manager->downloadItemWithId("v-1", "v-1.mp4"));
    ASSERT_EQ(manager->downloadStates().size(), 2u);
    server->gate("itemDownload.stall").release();
    ASSERT_TRUE(runUntil([&] { return downloads->transfersStarted() == 2 && manager->urlSession()->tasks().empty(); }));
    ASSERT_EQ(manager->downloadStates().size(), 1u);
    EXPECT_EQ(manager->downloadStates()[0]->itemId(), std::optional<std::string>("v-1"));
    EXPECT_TRUE(manager->downloadStates()[0]->resumeData());
    EXPECT_TRUE(manager->completedItems().empty());

    // Its own transfer then continues from its bytes.
    downloads->setMode(peers::DownloadMode::normal());
    server->gate("json:updateDownloadQueue").release();
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(manager->completedItems().begin(), manager->completedItems().end(),
                           [](const auto& item) { return item->itemId() == std::string("v-1"); });
    }));
    EXPECT_EQ(resumedFromTheStall(), 1);
}

}  // namespace
