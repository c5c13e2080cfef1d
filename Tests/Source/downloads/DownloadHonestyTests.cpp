// Servers whose answers do not tell the truth about the file: a Content-Length shorter than the
// file, a length of a petabyte, a body that never ends; and a disk that fills. A file the server's
// own word on its size does not account for is never stored as a download, no transfer writes
// beyond that size or the free space, and a full disk is said in words.

#include "Source/downloads/OVDownloadManager.h"

#include "Platform/Foundation/FileSystemSpace.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemStore.h"
#include "Tests/Source/downloads/DownloadTestFixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using peers::DownloadMode;

constexpr int64_t kMiB = int64_t(1) << 20;

std::string storedFolder()
{
    return fnd::Paths::documents() + "/StoredFiles";
}

// The partial files of transfers in tmp/, and their bytes.
int64_t partialBytes()
{
    int64_t total = 0;
    for (const auto& name : fnd::File::list(fnd::Paths::tmp()))
        if (net::DownloadSession::isPartialFileName(name))
            total += int64_t(fnd::File::size(fnd::Paths::tmp() + name).value_or(0));
    return total;
}

class DownloadHonestyTest : public DownloadServerFixture {
protected:
    void SetUp() override
    {
        DownloadServerFixture::SetUp();
        resetStores();
    }
    void TearDown() override
    {
        fnd::FileSystemSpace::setHomeCapacityForTesting(std::nullopt);
        DownloadServerFixture::TearDown();
        resetStores();
    }
    static void resetStores()
    {
        OVItemStore::resetInstanceForTesting();
        fnd::File::remove(fnd::Paths::documents() + "/" + OVItemStore::kFileName);
        fnd::File::remove(storedFolder());
        OVGlobalSettings::reset();
    }
    // The server answers "getFileSizes" with these actual sizes (as it does for a finished
    // conversion); ids it was not given are left out.
    void answerFileSizes(std::map<std::string, int64_t> sizes)
    {
        server->handleMethod("getFileSizes", [sizes](const peers::JsonCall& call) {
            Json::Value result(Json::objectValue);
            for (const auto& id : call.params["itemIds"])
                if (id.isString() && sizes.count(id.asString()))
                    result[id.asString()]["fileSizeActual"] = Json::Int64(sizes.at(id.asString()));
            return peers::JsonAnswer::withResult(result);
        });
    }
    // Queues the item and holds its transfer until the manager knows the size the server answered
    // (as it does for a file converted earlier), when one is expected.
    void queueKnowingSize(OVDownloadManager& manager, const std::string& itemId, const std::string& fileName,
                          int64_t knownSize)
    {
        if (knownSize <= 0) {
            ASSERT_TRUE(manager.downloadItemWithId(itemId, fileName));
            return;
        }
        server->gate("itemDownload").close();
        ASSERT_TRUE(manager.downloadItemWithId(itemId, fileName));
        ASSERT_TRUE(runUntil([&] {
            auto item = manager.activeItemForItemId(itemId);
            return item && item->knownFileSize() == knownSize && server->gate("itemDownload").waiting() == 1;
        }));
        server->gate("itemDownload").release();
    }
    // Runs until the item left the active list and nothing is being stored.
    void runUntilDone(OVDownloadManager& manager, const std::string& itemId)
    {
        ASSERT_TRUE(runUntil(
            [&] { return !manager.activeItemForItemId(itemId) && manager.finishingDownloadsInProgress() == 0; }, 30));
    }
    static std::string failure(OVDownloadManager& manager, const std::string& itemId)
    {
        auto failed = manager.failedItemForItemId(itemId);
        if (!failed) return "(not failed)";
        return failed->error() ? failed->error()->localizedDescription() : "(no error)";
    }
    static bool completed(OVDownloadManager& manager, const std::string& itemId)
    {
        for (const auto& item : manager.completedItems())
            if (item->itemId() == itemId) return true;
        return false;
    }
};

// The server's own word on the file's size is its listing ("Size", which the finished file's
// metadata brings) or, for a conversion, its size answer. A finished transfer of another size is
// not the item: it fails with a message, nothing is stored, and the server hears that the download
// did not end well. A file the server sends with its first bytes again at the end is held to its
// size after the repair. With neither size, nothing tells the file's size, and the transfer's
// answer stands.
TEST_F(DownloadHonestyTest, AFileOfAnotherSizeThanTheServerSaysIsNeverCompleted)
{
    constexpr int64_t kSize = 4200000;
    OVGlobalSettings::settings()->setDeleteConvertedFilesAfterDownload(true);
    struct Case {
        std::string id;
        DownloadMode mode;
        std::optional<uint64_t> listed;  // what the listing says; nullopt: no "Size"
        bool sizeAnswer;                 // "getFileSizes" gives the actual size
        std::string message;             // "": completed
        int64_t storedSize;
    };
    const Case cases[] = {
        {"v-half", DownloadMode::shortLength(kSize / 2), kSize, false, "The server sent only part of v-half.mp4.", 0},
        {"v-half-converted", DownloadMode::shortLength(kSize / 2), std::nullopt, true,
         "The server sent only part of v-half-converted.mp4.", 0},
        {"v-listed-more", DownloadMode::normal(), kSize + 1, false, "The server sent only part of v-listed-more.mp4.", 0},
        {"v-listed-less", DownloadMode::normal(), kSize - 1, false,
         "The server sent more data than v-listed-less.mp4 holds.", 0},
        {"v-whole", DownloadMode::normal(), kSize, true, "", kSize},
        // The first bytes sent again at the end are the server's own way, within the bound.
        {"v-duplicates", DownloadMode::duplicateBytes(300000), kSize, true, "", kSize},
        {"v-unknown", DownloadMode::shortLength(kSize / 2), std::nullopt, false, "", kSize / 2},
    };
    std::map<std::string, int64_t> answers;
    for (const Case& c : cases)
        if (c.sizeAnswer) answers[c.id] = kSize;
    answerFileSizes(answers);
    auto manager = OVDownloadManager::make(connection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        downloads->addVirtualItem(c.id, kSize);
        downloads->setListedSize(c.id, c.listed);
        downloads->queueMode(c.mode);
        const size_t finishes = downloads->finishCalls().size();
        queueKnowingSize(*manager, c.id, c.id + ".mp4", c.sizeAnswer ? kSize : 0);
        runUntilDone(*manager, c.id);
        const auto stored = OVItemStore::instance()->itemForId(c.id);
        if (c.message.empty()) {
            EXPECT_TRUE(completed(*manager, c.id));
            ASSERT_TRUE(stored);
            EXPECT_EQ(fnd::File::size(stored->path().value_or("")).value_or(0), uint64_t(c.storedSize));
        } else {
            EXPECT_EQ(failure(*manager, c.id), c.message);
            EXPECT_FALSE(completed(*manager, c.id));
            EXPECT_FALSE(stored);
            EXPECT_TRUE(fnd::File::list(storedFolder()).empty());
            ASSERT_TRUE(runUntil([&] { return downloads->finishCalls().size() > finishes; }));
            EXPECT_EQ(downloads->finishCalls().back().itemId, c.id);
            EXPECT_TRUE(downloads->finishCalls().back().cancelled);
        }
        for (const auto& name : fnd::File::list(storedFolder())) fnd::File::remove(storedFolder() + "/" + name);
    }
}

// A body beyond what the server's size answer gives the item (with a margin) is cut off: an answer
// announcing a petabyte fails before a byte is kept, an endless chunked body once it passes the
// bound. No partial file stays behind, and the server is not read to the end.
TEST_F(DownloadHonestyTest, ABodyBeyondTheItemsKnownSizeIsCutOff)
{
    constexpr int64_t kSize = 3 * kMiB;
    struct Case {
        std::string id;
        DownloadMode mode;
    };
    const Case cases[] = {
        {"v-petabyte", DownloadMode::announcedLength(int64_t(1) << 50)},
        {"v-endless", DownloadMode::endlessChunked()},
    };
    std::map<std::string, int64_t> answers;
    for (const Case& c : cases) answers[c.id] = kSize;
    answerFileSizes(answers);
    auto manager = OVDownloadManager::make(connection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        downloads->addVirtualItem(c.id, kSize);
        downloads->queueMode(c.mode);
        const uint64_t sentBefore = downloads->bodyBytesSent();
        queueKnowingSize(*manager, c.id, c.id + ".mp4", kSize);
        ASSERT_TRUE(runUntil([&] { return manager->failedItemForItemId(c.id) != nullptr; }));
        EXPECT_EQ(failure(*manager, c.id), "The server sent more data than " + c.id + ".mp4 holds.");
        EXPECT_FALSE(manager->failedItemForItemId(c.id)->resumeData());
        EXPECT_FALSE(completed(*manager, c.id));
        EXPECT_TRUE(fnd::File::list(storedFolder()).empty());
        ASSERT_TRUE(runUntil([] { return partialBytes() == 0; }));
        // What the server got to send: the bound and what the connection's buffers took.
        EXPECT_LT(downloads->bodyBytesSent() - sentBefore, uint64_t(kSize + 64 * kMiB));
    }
}

// The free space is asked before a transfer writes and again as it writes: a file that cannot fit
// fails before a byte is kept, a body of unknown length stops once the disk is nearly full, keeping
// what arrived for a retry. Either way the item says so in words. The home is made a small disk of
// its own, so that the transfer's own writes fill it.
TEST_F(DownloadHonestyTest, AFullDiskIsSaidInWords)
{
    constexpr int64_t kCapacity = 64 * kMiB;
    struct Case {
        std::string id;
        int64_t size;
        DownloadMode mode;
        bool keepsWhatArrived;
    };
    const Case cases[] = {
        {"v-too-big", 48 * kMiB, DownloadMode::normal(), false},
        {"v-runs-on", 2 * kMiB, DownloadMode::endlessChunked(), true},
    };
    auto manager = OVDownloadManager::make(connection);
    fnd::FileSystemSpace::setHomeCapacityForTesting(kCapacity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        downloads->addVirtualItem(c.id, uint64_t(c.size));
        downloads->setListedSize(c.id, std::nullopt);
        downloads->queueMode(c.mode);
        const uint64_t sentBefore = downloads->bodyBytesSent();
        ASSERT_TRUE(manager->downloadItemWithId(c.id, "Holiday " + c.id + ".mp4"));
        ASSERT_TRUE(runUntil([&] { return manager->failedItemForItemId(c.id) != nullptr; }, 30));
        EXPECT_EQ(failure(*manager, c.id), "There is not enough free space to download Holiday " + c.id + ".mp4.");
        EXPECT_FALSE(completed(*manager, c.id));
        EXPECT_TRUE(fnd::File::list(storedFolder()).empty());
        EXPECT_LT(downloads->bodyBytesSent() - sentBefore, uint64_t(kCapacity));
        auto failed = manager->failedItemForItemId(c.id);
        if (c.keepsWhatArrived) {
            // Never more than the disk less its reserve.
            ASSERT_TRUE(failed->resumeData());
            EXPECT_GT(partialBytes(), 0);
            EXPECT_LE(partialBytes(), kCapacity - 32 * kMiB);
        } else {
            EXPECT_FALSE(failed->resumeData());
            EXPECT_EQ(partialBytes(), 0);
        }
        manager->removeAllFailedItems();
        EXPECT_EQ(partialBytes(), 0);
    }
}

}  // namespace
