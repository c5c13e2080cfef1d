// The end of a download: finished files stored under their item, repaired, described and
// registered; failures, cancelling, lost connections; the stored files at start.

#include "Source/downloads/OVDownloadManager.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/Utf8.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemStore.h"
#include "Source/media/OVMediaInfo.h"
#include "Tests/Source/downloads/DownloadTestFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>

namespace {

using State = OVDownloadManagerDownloadState;
using peers::DownloadMode;
using peers::ItemMetadata;

// SHA-1 of the item ids, lower-case hex (computed apart from the code under test).
constexpr const char* kSha1V1 = "065afdce561489d01563a4903bddd3ee2175f150";
constexpr const char* kSha1VDup = "1824d9f8c18136364d51bda9bd83b19e4b023328";
constexpr const char* kSha1VOld = "2b1fd4eebcc3bc3ac52683c5d7a51a3a71101a4d";
constexpr const char* kSha1VHostile = "ca21873c10aa8dd0925531fd6307ab758e417170";
constexpr const char* kSha1VMeta = "7849406fa7cad5d90040402cb75f541bcf9070dd";

std::string folder()
{
    return fnd::Paths::documents() + "/StoredFiles";
}

std::string contents(const std::string& path)
{
    return fnd::File::readString(path).value_or("<missing>");
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DownloadCompletionTest : public DownloadServerFixture {
protected:
    void SetUp() override
    {
        DownloadServerFixture::SetUp();
        resetStores();
    }
    void TearDown() override
    {
        DownloadServerFixture::TearDown();
        resetStores();
    }
    static void resetStores()
    {
        OVItemStore::resetInstanceForTesting();
        fnd::File::remove(fnd::Paths::documents() + "/" + OVItemStore::kFileName);
        fnd::File::remove(folder());
        OVGlobalSettings::reset();
    }
    // Queues the item and runs until it left the active list and the manager stored or failed it.
    void download(OVDownloadManager& manager, const std::string& itemId, const std::string& fileName)
    {
        ASSERT_TRUE(manager.downloadItemWithId(itemId, fileName));
        ASSERT_TRUE(runUntil([&] { return !manager.activeItemForItemId(itemId) && manager.finishingDownloadsInProgress() == 0; }));
    }
    std::shared_ptr<OVDownloadManagerQueueItem> completed(OVDownloadManager& manager, const std::string& itemId)
    {
        for (const auto& item : manager.completedItems())
            if (item->itemId() == itemId) return item;
        return nullptr;
    }
    // Runs the loop a little longer, so that a message that should not come would have come.
    void settle() { runUntil([] { return false; }, 0.3); }
};

TEST_F(DownloadCompletionTest, StoredFileNamesStayInTheFolder)
{
    const std::string prefix = folder() + "/" + kSha1V1 + "-";
    struct Case {
        std::string fileName;
        std::string stored;
    };
    for (const Case& c : {
             Case{"Clip A.mp4", "Clip A.mp4"},
             Case{"Caf\xC3\xA9.mp4", "Cafe\xCC\x81.mp4"},  // precomposed é stored decomposed
             Case{"../../etc/passwd", ".._.._etc_passwd"},
             Case{"..", ".."},
             Case{"/", "_"},
             Case{std::string("a\0b\x01\x1f\x7f\xC2\x85.mp4", 12), "a_b____.mp4"},
             Case{"\xFF.mp4", "\xEF\xBF\xBD.mp4"},  // not UTF-8
         }) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(OVDownloadManager::destinationPathForItemId("v-1", c.fileName), prefix + c.stored);
    }
    EXPECT_TRUE(fnd::File::isDirectory(folder()));

    // An over-long name is cut so that it and its temporary twin can be made, keeping its extension.
    std::string longName;
    for (int i = 0; i < 300; ++i) longName += "\xC3\xA9";
    const std::string path = OVDownloadManager::destinationPathForItemId("v-1", longName + ".mp4");
    ASSERT_EQ(path.rfind(prefix + "e\xCC\x81", 0), 0u);
    const std::string name = path.substr(folder().size() + 1);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_TRUE(name.ends_with(".mp4"));
    EXPECT_TRUE(fnd::isValidUtf8(name));
    for (const std::string& made : {path, folder() + "/." + name + ".incoming"}) {
        const int fd = ::open(made.c_str(), O_CREAT | O_WRONLY, 0600);
        EXPECT_GE(fd, 0) << made;
        if (fd >= 0) ::close(fd);
    }
}

// The stored-files folder is marked for backups to leave out: the attribute holds one byte of value 1.
TEST_F(DownloadCompletionTest, TheStoredFilesFolderIsLeftOutOfBackups)
{
    const char* kAttribute = "user.com.apple.MobileBackup";
    auto marking = [&](const std::string& path) -> std::string {
        char value[8];
        const ssize_t n = ::getxattr(path.c_str(), kAttribute, value, sizeof value);
        return n < 0 ? "<none>" : std::string(value, size_t(n));
    };
    const std::string probe = fnd::Paths::documents() + "/xattr-probe";
    writeFile(probe, "x");
    const char one = 1;
    const bool supported = ::setxattr(probe.c_str(), kAttribute, &one, 1, 0) == 0;
    fnd::File::remove(probe);
    if (!supported) GTEST_SKIP() << "this file system keeps no user attributes";

    OVDownloadManager::destinationPathForItemId("v-1", "Clip A.mp4");
    EXPECT_EQ(marking(folder()), std::string(1, '\x01'));

    const std::string file = folder() + "/plain";
    writeFile(file, "x");
    EXPECT_EQ(marking(file), "<none>");
    EXPECT_TRUE(OVDownloadManager::addSkipBackupAttributeToItemAtPath(file));
    EXPECT_EQ(marking(file), std::string(1, '\x01'));
    EXPECT_FALSE(OVDownloadManager::addSkipBackupAttributeToItemAtPath(folder() + "/missing"));
}

TEST_F(DownloadCompletionTest, DuplicateBytesRepair)
{
    fnd::File::createDirectories(folder());
    const std::string path = folder() + "/repair.bin";
    auto pattern = [](size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) % 256);
        return bytes;
    };
    // The last n bytes in front, then the file from byte n, all cut to size - n.
    auto repaired = [](const std::string& file, size_t n) {
        const size_t keep = file.size() - n;
        std::string out = file.substr(keep) + (n < keep ? file.substr(n, keep - n) : std::string());
        return out.substr(0, keep);
    };
    struct Case {
        size_t size;
        int64_t n;
        bool repairs;
    };
    for (const Case& c : {Case{1000, 10, true}, Case{1000, 999, true}, Case{1000, 0, false}, Case{1000, -5, false},
                          Case{1000, 1000, false}, Case{1000, 1001, false},
                          // several pieces; and a count above half the size
                          Case{5 << 20, (2 << 20) + 3, true}, Case{3 << 20, 2 << 20, true}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, n = " + std::to_string(c.n));
        const std::string file = pattern(c.size);
        writeFile(path, file);
        EXPECT_EQ(OVDownloadManager::fixDuplicateBytes(c.n, path), c.repairs);
        EXPECT_EQ(contents(path), c.repairs ? repaired(file, size_t(c.n)) : file);
    }
    // The example: 1,000 bytes, 10 duplicates: 990 bytes led by the former last 10.
    writeFile(path, pattern(1000));
    ASSERT_TRUE(OVDownloadManager::fixDuplicateBytes(10, path));
    EXPECT_EQ(contents(path), pattern(1000).substr(990) + pattern(1000).substr(10, 980));
    EXPECT_FALSE(OVDownloadManager::fixDuplicateBytes(10, folder() + "/missing.bin"));

    struct Header {
        std::optional<std::string> text;
        std::optional<int64_t> n;
    };
    for (const Header& h : {Header{std::nullopt, 0}, Header{"0", 0}, Header{"10", 10}, Header{" 10 ", 10},
                            Header{"-1", std::nullopt}, Header{"abc", std::nullopt}, Header{"10abc", std::nullopt},
                            Header{"", std::nullopt}, Header{"99999999999999999999", std::nullopt}}) {
        SCOPED_TRACE(h.text.value_or("(absent)"));
        EXPECT_EQ(OVDownloadManager::duplicateBytesFromHeader(h.text), h.n);
    }
}

// The server's duplicate-bytes count must be a count the file can satisfy: text, a negative
// count or one beyond the received file fails the item with the repair message, and nothing
// is stored or left in the folder.
TEST_F(DownloadCompletionTest, ARepairThatCannotBeDoneStoresNothing)
{
    auto manager = OVDownloadManager::make(connection);
    struct Case {
        const char* id;
        DownloadMode mode;
    };
    for (const Case& c : {Case{"v-rep-text", DownloadMode::duplicateBytes(10, "ten")},
                          Case{"v-rep-mixed", DownloadMode::duplicateBytes(10, "10 bytes")},
                          Case{"v-rep-negative", DownloadMode::duplicateBytes(0, "-10")},
                          // 1,000 bytes whole plus the count (clamped to them): 2,000 received.
                          Case{"v-rep-beyond", DownloadMode::duplicateBytes(5000)},
                          Case{"v-rep-all", DownloadMode::duplicateBytes(1000, "2000")}}) {
        SCOPED_TRACE(c.id);
        downloads->addVirtualItem(c.id, 1000);
        downloads->queueMode(c.mode);
        download(*manager, c.id, "repair.mp4");
        auto failed = manager->failedItemForItemId(c.id);
        ASSERT_TRUE(failed);
        ASSERT_TRUE(failed->error());
        EXPECT_EQ(failed->error()->localizedDescription(), "Couldn't repair downloaded file.");
        EXPECT_FALSE(OVItemStore::instance()->itemForId(c.id));
        EXPECT_TRUE(fnd::File::list(folder()).empty());
    }
    EXPECT_TRUE(manager->completedItems().empty());
    settle();
    EXPECT_TRUE(downloads->finishCalls().empty());
}

// The server's description arriving after the user cancelled the download stores nothing: the
// item stays failed as cancelled, the waiting file goes, and the count of files being stored
// returns to 0.
TEST_F(DownloadCompletionTest, MetadataArrivingAfterACancelStoresNothing)
{
    downloads->addVirtualItem("v-late", 1000);
    server->gate("json:loadItems").close();
    auto manager = OVDownloadManager::make(connection);
    ASSERT_TRUE(manager->downloadItemWithId("v-late", "late.mp4"));
    ASSERT_TRUE(runUntil([&] { return server->gate("json:loadItems").waiting() == 1; }));
    EXPECT_EQ(manager->finishingDownloadsInProgress(), 1);
    manager->cancelDownloadWithId("v-late");
    ASSERT_TRUE(runUntil([&] { return manager->failedItemForItemId("v-late") != nullptr; }));
    server->gate("json:loadItems").release();
    ASSERT_TRUE(runUntil([&] { return manager->finishingDownloadsInProgress() == 0; }));
    settle();
    EXPECT_EQ(manager->failedItemForItemId("v-late")->error()->localizedDescription(), "Download Cancelled by User");
    EXPECT_TRUE(manager->completedItems().empty());
    EXPECT_TRUE(manager->activeItems().empty());
    EXPECT_FALSE(OVItemStore::instance()->itemForId("v-late"));
    EXPECT_TRUE(fnd::File::list(folder()).empty());
    // Only the cancellation reached the server.
    ASSERT_EQ(downloads->finishCalls().size(), 1u);
    EXPECT_TRUE(downloads->finishCalls()[0].cancelled);
}

TEST_F(DownloadCompletionTest, FinishedDownloadsAreStoredRegisteredAndReported)
{
    struct Case {
        std::string itemId;
        uint64_t size;
        std::string fileName;
        DownloadMode mode;
        std::string stored;
        bool earlierCopy;
    };
    const std::vector<Case> cases{
        {"v-1", 300 * 1024, "Caf\xC3\xA9.mp4", DownloadMode::normal(), std::string(kSha1V1) + "-Cafe\xCC\x81.mp4", false},
        // 1,000 bytes on the wire, the item's 990 stored.
        {"v-dup", 990, "dup.mp4", DownloadMode::duplicateBytes(10), std::string(kSha1VDup) + "-dup.mp4", false},
        // The same item and name stored before: the new file takes its place.
        {"v-old", 2000, "old.mp4", DownloadMode::normal(), std::string(kSha1VOld) + "-old.mp4", true},
        {"v-hostile", 1000, "../../x\n.mp4", DownloadMode::normal(), std::string(kSha1VHostile) + "-.._.._x_.mp4", false},
    };
    auto manager = OVDownloadManager::make(connection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemId);
        downloads->addVirtualItem(c.itemId, c.size);
        downloads->setMode(c.mode);
        const std::string destination = folder() + "/" + c.stored;
        if (c.earlierCopy) {
            fnd::File::createDirectories(folder());
            writeFile(destination, "earlier copy");
        }
        download(*manager, c.itemId, c.fileName);
        auto item = completed(*manager, c.itemId);
        ASSERT_TRUE(item);
        EXPECT_GT(item->completionTime(), 0);
        EXPECT_EQ(contents(destination), peers::ItemDownloads::virtualBytes(c.itemId, 0, c.size));
        auto stored = OVItemStore::instance()->itemForId(c.itemId);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->path(), destination);
        EXPECT_EQ(stored->downloadConnectionId(), connection->connectionId());
        EXPECT_EQ(stored->downloadUserId(), "user-1");
        ASSERT_TRUE(stored->mediaInfo());
        EXPECT_TRUE(stored->mediaInfo()->videoStream());
        ASSERT_TRUE(runUntil([&] { return !downloads->finishCalls().empty() && downloads->finishCalls().back().itemId == c.itemId; }));
        EXPECT_FALSE(downloads->finishCalls().back().cancelled);
        downloads->setMode(DownloadMode::normal());
    }
    EXPECT_TRUE(manager->activeItems().empty());
    EXPECT_TRUE(manager->downloadStates().empty());
    EXPECT_EQ(downloads->finishCalls().size(), cases.size());
    // Only the stored files are in the folder, nothing beside it.
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.stored);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(fnd::File::list(folder()), names);
    EXPECT_FALSE(fnd::File::exists(fnd::Paths::documents() + "/x\n.mp4"));

    // Converted copies kept on the server: no message, the download still completes.
    auto settings = OVGlobalSettings::settings();
    settings->setDeleteConvertedFilesAfterDownload(false);
    settings->save();
    downloads->addVirtualItem("v-2", 1000);
    download(*manager, "v-2", "two.mp4");
    EXPECT_TRUE(completed(*manager, "v-2"));
    settle();
    EXPECT_EQ(downloads->finishCalls().size(), cases.size());
}

// An answer that names its item ("X-DTR-ItemId") stores a file only with a success status;
// otherwise that item fails. An answer that names no item (refused before the server chose one,
// or sent without the header) fails nothing: its transfer is given up at its first progress
// report, its slot goes, and a later pass asks for the items again.
TEST_F(DownloadCompletionTest, OnlyASuccessStatusStoresAFile)
{
    auto& clock = fnd::Clock::installManual();
    auto manager = OVDownloadManager::make(connection);
    struct Case {
        int status;
        std::string message;
    };
    for (const Case& c : {Case{404, "File Not Found"}, Case{401, "HTTP error 401"}, Case{403, "HTTP error 403"},
                          Case{500, "HTTP error 500"}, Case{503, "HTTP error 503"}}) {
        SCOPED_TRACE(c.status);
        const std::string id = "v-status-" + std::to_string(c.status);
        downloads->addVirtualItem(id, 1000);
        downloads->queueMode(DownloadMode::status(c.status));
        download(*manager, id, id + ".mp4");
        auto failed = manager->failedItemForItemId(id);
        ASSERT_TRUE(failed);
        ASSERT_TRUE(failed->error());
        EXPECT_EQ(failed->error()->localizedDescription(), c.message);
        EXPECT_FALSE(OVItemStore::instance()->itemForId(id));
    }

    // A resumed transfer the server answers with 416 (naming the item by its entity tag).
    downloads->addVirtualItem("v-range", 300 * 1024);
    downloads->queueMode(DownloadMode::dropAt(100 * 1024));
    ASSERT_TRUE(manager->downloadItemWithId("v-range", "range.mp4"));
    ASSERT_TRUE(runUntil([&] {
        auto s = manager->downloadStateForItem(manager->activeItemForItemId("v-range"));
        return s && s->resumeData() && !s->task();
    }));
    downloads->queueMode(DownloadMode::status(416));
    manager->updateDownloadTasks();
    ASSERT_TRUE(runUntil([&] { return manager->failedItemForItemId("v-range") != nullptr; }));
    EXPECT_TRUE(manager->failedItemForItemId("v-range")->error());
    EXPECT_TRUE(fnd::File::list(folder()).empty());
    EXPECT_TRUE(manager->completedItems().empty());
    settle();
    EXPECT_TRUE(downloads->finishCalls().empty());

    // Refusals that name no item: a busy server (503 before choosing), a credentials refusal, and
    // a whole file sent without its name. No queued item fails.
    const size_t failedBefore = manager->failedItems().size();
    for (const char* id : {"v-wait-1", "v-wait-2"}) downloads->addVirtualItem(id, 200 * 1024);
    downloads->queueMode(DownloadMode::refused(503));
    downloads->queueMode(DownloadMode::refused(401));
    downloads->queueMode(DownloadMode::noItemHeader());
    downloads->queueMode(DownloadMode::refused(503));
    ASSERT_TRUE(manager->downloadItemWithId("v-wait-1", "wait1.mp4"));
    ASSERT_TRUE(manager->downloadItemWithId("v-wait-2", "wait2.mp4"));
    // The two transfers the pass opened are given up and their slots dropped.
    ASSERT_TRUE(runUntil([&] { return manager->downloadStates().size() == 2; }));
    ASSERT_TRUE(runUntil([&] { return manager->downloadStates().empty(); }));
    settle();
    EXPECT_EQ(manager->failedItems().size(), failedBefore);
    EXPECT_EQ(manager->activeItems().size(), 2u);
    EXPECT_TRUE(manager->completedItems().empty());
    EXPECT_TRUE(fnd::File::list(folder()).empty());
    // The later passes open new transfers, which the server answers once it stops refusing.
    for (int i = 0; i < 60 && manager->completedItems().size() < 2; ++i) {
        clock.advance(60);
        runUntil([&] { return manager->completedItems().size() == 2; }, 0.5);
        // Transfers a pass opened run to their end before the clock moves on: on a slow machine the
        // next minutes would otherwise overtake them (time-outs) again and again.
        runUntil([&] { return manager->completedItems().size() == 2 || manager->downloadStates().empty(); }, 20);
    }
    ASSERT_EQ(manager->completedItems().size(), 2u);
    EXPECT_EQ(manager->failedItems().size(), failedBefore);

    // A resumed transfer refused before the server looked at its item keeps its partial file and
    // continues from it later.
    downloads->addVirtualItem("v-wait-3", 300 * 1024);
    downloads->queueMode(DownloadMode::dropAt(100 * 1024));
    ASSERT_TRUE(manager->downloadItemWithId("v-wait-3", "wait3.mp4"));
    std::shared_ptr<State> resumable;
    ASSERT_TRUE(runUntil([&] {
        resumable = manager->downloadStateForItem(manager->activeItemForItemId("v-wait-3"));
        return resumable && resumable->resumeData() && !resumable->task();
    }));
    downloads->queueMode(DownloadMode::refused(503));
    manager->updateDownloadTasks();
    ASSERT_TRUE(runUntil([&] { return resumable->task() != nullptr; }));
    ASSERT_TRUE(runUntil([&] { return !resumable->task(); }));
    settle();
    EXPECT_TRUE(resumable->resumeData());
    EXPECT_TRUE(manager->activeItemForItemId("v-wait-3"));
    EXPECT_EQ(manager->failedItems().size(), failedBefore);
    for (int i = 0; i < 60 && !completed(*manager, "v-wait-3"); ++i) {
        clock.advance(60);
        runUntil([&] { return completed(*manager, "v-wait-3") != nullptr; }, 0.5);
        // As above: what the pass opened (the queue call, the transfer, then the call for the file's
        // details) ends before the clock moves on, or a slow machine's next minute times it out.
        runUntil([&] {
            if (completed(*manager, "v-wait-3")) return true;
            if (manager->queueCallInFlight()) return false;
            auto state = manager->downloadStateForItem(manager->activeItemForItemId("v-wait-3"));
            return !state || (!state->task() && !state->finishing());
        }, 20);
    }
    ASSERT_TRUE(completed(*manager, "v-wait-3"));
    // Nothing received before the refusal was asked for again.
    EXPECT_EQ(lastItemDownloadRange(), "bytes=102400-");
    EXPECT_TRUE(contents(OVItemStore::instance()->itemForId("v-wait-3")->path().value_or("")) ==
                peers::ItemDownloads::virtualBytes("v-wait-3", 0, 300 * 1024));
    EXPECT_TRUE(fnd::File::list(fnd::Paths::tmp()).empty());
    for (const char* id : {"v-wait-1", "v-wait-2"}) {
        EXPECT_TRUE(OVItemStore::instance()->itemForId(id)) << id;
        const std::string name = std::string(id).substr(2);
        const std::string path = OVDownloadManager::destinationPathForItemId(id, name.substr(0, 4) + name.substr(5) + ".mp4");
        EXPECT_TRUE(contents(path) == peers::ItemDownloads::virtualBytes(id, 0, 200 * 1024)) << id;
    }
}

TEST_F(DownloadCompletionTest, MetadataDecidesWhetherTheFileIsStored)
{
    struct Case {
        ItemMetadata metadata;
        bool stored;
        std::string message;  // of the failed item (prefix)
        std::optional<bool> cancelled;  // the "finishDownload" sent, if any
    };
    const std::string destination = folder() + "/" + kSha1VMeta + "-meta.mp4";
    for (const Case& c : {Case{ItemMetadata::NoMediaInfo, false, "Couldn't retrieve metadata.", true},
                          Case{ItemMetadata::ParseErrorsNoVideo, false, "Couldn't retrieve metadata.", true},
                          Case{ItemMetadata::ItemNull, false, "Couldn't retrieve metadata.", true},
                          Case{ItemMetadata::Error, false, "Couldn't retrieve metadata: ", std::nullopt},
                          Case{ItemMetadata::ParseErrorsWithVideo, true, "", false}}) {
        SCOPED_TRACE(int(c.metadata));
        resetStores();
        downloads->addVirtualItem("v-meta", 1000);
        downloads->setMetadata("v-meta", c.metadata);
        // An earlier download of the same file, which only a stored new one replaces.
        fnd::File::createDirectories(folder());
        writeFile(destination, "earlier copy");
        const size_t calls = downloads->finishCalls().size();
        fnd::File::remove(OVDownloadManager(connection).pathForDataFile());
        auto manager = OVDownloadManager::make(connection);
        download(*manager, "v-meta", "meta.mp4");
        EXPECT_EQ(fnd::File::list(folder()), std::vector<std::string>{kSha1VMeta + std::string("-meta.mp4")});
        if (c.stored) {
            EXPECT_TRUE(completed(*manager, "v-meta"));
            EXPECT_EQ(contents(destination), peers::ItemDownloads::virtualBytes("v-meta", 0, 1000));
            EXPECT_TRUE(OVItemStore::instance()->itemForId("v-meta"));
        } else {
            auto failed = manager->failedItemForItemId("v-meta");
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->error()->localizedDescription().rfind(c.message, 0), 0u)
                << failed->error()->localizedDescription();
            EXPECT_EQ(contents(destination), "earlier copy");
            EXPECT_FALSE(OVItemStore::instance()->itemForId("v-meta"));
        }
        if (c.cancelled) {
            ASSERT_TRUE(runUntil([&] { return downloads->finishCalls().size() == calls + 1; }));
            EXPECT_EQ(downloads->finishCalls().back().cancelled, *c.cancelled);
        } else {
            settle();
            EXPECT_EQ(downloads->finishCalls().size(), calls);
        }
        manager->urlSession()->invalidateAndCancel();
        OVDownloadManagerRegistry::resetForTesting();
    }
}

TEST_F(DownloadCompletionTest, ALostConnectionResumesWhereItStopped)
{
    constexpr uint64_t kSize = 300 * 1024;
    downloads->addVirtualItem("v-lost", kSize);
    downloads->queueMode(DownloadMode::dropAt(100 * 1024));
    auto manager = OVDownloadManager::make(connection);
    ASSERT_TRUE(manager->downloadItemWithId("v-lost", "lost.mp4"));
    std::shared_ptr<State> state;
    ASSERT_TRUE(runUntil([&] {
        state = manager->downloadStateForItem(manager->activeItemForItemId("v-lost"));
        return state && state->resumeData() && !state->task();
    }));
    EXPECT_EQ(state->taskId(), State::kNoTaskId);
    EXPECT_TRUE(manager->failedItems().empty());

    manager->updateDownloadTasks();
    ASSERT_TRUE(runUntil([&] { return completed(*manager, "v-lost") != nullptr; }));
    EXPECT_EQ(lastItemDownloadRange(), "bytes=102400-");
    EXPECT_EQ(downloads->bodyBytesSent(), kSize);  // nothing sent twice
    EXPECT_EQ(contents(OVItemStore::instance()->itemForId("v-lost")->path().value_or("")),
              peers::ItemDownloads::virtualBytes("v-lost", 0, kSize));
}

TEST_F(DownloadCompletionTest, CancellingKeepsResumeDataAndTellsTheServer)
{
    constexpr uint64_t kSize = 300 * 1024;
    downloads->addVirtualItem("v-1", kSize);
    downloads->queueMode(DownloadMode::stallAt(64 * 1024));
    auto manager = OVDownloadManager::make(connection);
    ASSERT_TRUE(manager->downloadItemWithId("v-1", "one.mp4"));
    ASSERT_TRUE(runUntil([&] {
        auto item = manager->activeItemForItemId("v-1");
        return item && item->bytesWritten() >= int64_t(64 * 1024);
    }));
    manager->cancelDownloadWithId("v-1");
    ASSERT_TRUE(runUntil([&] { return manager->failedItemForItemId("v-1") != nullptr; }));
    server->gate("itemDownload.stall").release();
    auto failed = manager->failedItemForItemId("v-1");
    EXPECT_EQ(failed->error()->localizedDescription(), "Download Cancelled by User");
    EXPECT_TRUE(failed->resumeData());
    EXPECT_TRUE(manager->downloadStates().empty());
    // An item that is not in the queue is reported too.
    manager->cancelDownloadWithId("v-unknown");
    ASSERT_TRUE(runUntil([&] { return downloads->finishCalls().size() == 2; }));
    // The two reports travel at the same time: either may arrive first.
    std::set<std::string> reported;
    for (const auto& call : downloads->finishCalls()) {
        EXPECT_TRUE(call.cancelled);
        reported.insert(call.itemId);
    }
    EXPECT_EQ(reported, (std::set<std::string>{"v-1", "v-unknown"}));

    // Queued again, the transfer continues from its resume data.
    download(*manager, "v-1", "one.mp4");
    ASSERT_TRUE(completed(*manager, "v-1"));
    EXPECT_EQ(contents(OVItemStore::instance()->itemForId("v-1")->path().value_or("")),
              peers::ItemDownloads::virtualBytes("v-1", 0, kSize));
    EXPECT_LT(downloads->bodyBytesSent(), 2 * kSize);
}

TEST_F(DownloadCompletionTest, StoredItemsWhoseFileIsGoneLeaveTheStore)
{
    fnd::File::createDirectories(folder());
    auto store = OVItemStore::instance();
    for (const char* name : {"kept.mp4", "gone.mp4"}) {
        Orvane_OVItem item;
        item.setItemId(std::string("v-") + name);
        item.setItemClass(std::string("FileSystemLoader:VideoFile"));
        item.setPath(folder() + "/" + name);
        ASSERT_TRUE(store->storeItem(item));
    }
    writeFile(folder() + "/kept.mp4", "bytes");
    writeFile(folder() + "/unregistered.mp4", "bytes");
    writeFile(folder() + "/.abc-left.mp4.incoming", "half stored when the process ended");

    testing_support::ConsoleCapture console;
    OVDownloadManager::checkStoredItems();
    EXPECT_TRUE(console.contains("Fire " + folder() + "/gone.mp4 no longer present, removing from database"));
    EXPECT_TRUE(store->itemForId("v-kept.mp4"));
    EXPECT_FALSE(store->itemForId("v-gone.mp4"));
    EXPECT_EQ(fnd::File::list(folder()), (std::vector<std::string>{"kept.mp4", "unregistered.mp4"}));
}

}  // namespace
