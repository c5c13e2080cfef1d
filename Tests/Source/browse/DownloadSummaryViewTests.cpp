// The storage summary of the downloaded files: its size texts, the used part read from the
// stored videos' files (in the test home's real item store), the free part from the file system
// of the home, and when the line is read again: at once on a store change, and every 30 s of the
// manual clock while the view lives.

#include "Source/browse/OVDownloadSummaryView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Source/media/OVItemStore.h"
#include "Source/media/Orvane_OVItem.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

class DownloadSummaryViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OVItemStore::resetInstanceForTesting();
        clock = &fnd::Clock::installManual();
        folder = fnd::Paths::documents() + "/StoredFiles";
        fnd::File::createDirectories(folder);
    }
    void TearDown() override
    {
        fnd::RunLoop::main().runPending();
        OVItemStore::resetInstanceForTesting();
        fnd::Clock::installSystem();
    }

    // A file of `size` bytes in the stored-files folder.
    std::string writeFile(const std::string& name, size_t size)
    {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(fnd::File::writeAtomically(path, std::string(size, 'x')));
        return path;
    }
    // A stored item of that media type with the file at `path` (none: no path).
    static void storeItem(const std::string& id, std::optional<std::string> path, int type = 0)
    {
        auto item = Orvane_OVItem::deJSONize(testing_support::parseJson(
            R"({"itemId": ")" + id + R"(", "itemClass": "FileSystemLoader:VideoFile",
                "mediaInfo": {"mediaInfoType": )" + std::to_string(type) + R"(, "resourceHash": "rh", "streams": []}})"));
        ASSERT_TRUE(item);
        if (path) item->setPath(*path);
        ASSERT_TRUE(OVItemStore::instance()->storeItem(*item));
    }
    // What the file system of the home has free, read here apart from the view.
    static int64_t freeBytes()
    {
        struct statvfs fs {};
        EXPECT_EQ(::statvfs(fnd::Paths::home().c_str(), &fs), 0);
        return int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
    }
    static std::string usedPart(const std::string& text)
    {
        const auto at = text.find(" used, ");
        return at == std::string::npos ? std::string() : text.substr(0, at);
    }

    fnd::ManualClock* clock = nullptr;
    std::string folder;
};

TEST_F(DownloadSummaryViewTest, SizesReadInUnitsOf1024WithTwoDecimals)
{
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 bytes"},
        {1, "1.00 bytes"},
        {1023, "1023.00 bytes"},
        {1048575, "1048575.00 bytes"},  // below 1 MB nothing is shown in KB
        {1048576, "1.00 MB"},
        {1572864, "1.50 MB"},           // 1.5 x 2^20
        {1073741823, "1024.00 MB"},     // one byte less than 2^30
        {1073741824, "1.00 GB"},
        {int64_t(5) << 40, "5120.00 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(OVDownloadSummaryView::memoryFormatter(c.bytes), c.text) << c.bytes;
}

TEST_F(DownloadSummaryViewTest, UsedCountsTheStoredVideosFilesAndFreeTheHomesFileSystem)
{
    auto view = OVDownloadSummaryView::make({0, 0, 320, 44});
    const std::string empty = view->summaryLabel()->text();
    EXPECT_EQ(usedPart(empty), "0.00 bytes") << empty;
    EXPECT_EQ(view->summaryLabel()->textAlignment(), ui::TextAlignment::Center);

    // Free: what statvfs says of the home, give or take what other programs write meanwhile.
    const auto freeAt = empty.find(" used, ");
    ASSERT_NE(freeAt, std::string::npos);
    ASSERT_TRUE(empty.ends_with(" free")) << empty;
    const std::string freeText = empty.substr(freeAt + 7, empty.size() - freeAt - 7 - 5);
    double shown = 0;
    char unit[16] = {};
    ASSERT_EQ(std::sscanf(freeText.c_str(), "%lf %15s", &shown, unit), 2) << freeText;
    const double scale = std::string(unit) == "GB" ? 1073741824.0 : std::string(unit) == "MB" ? 1048576.0 : 1.0;
    EXPECT_NEAR(shown * scale, double(freeBytes()), 64.0 * 1048576) << freeText;

    // Counted: videos with a file (also a path two items share, once each); not counted: another
    // media type, an item without a path, and a path whose file is gone.
    storeItem("v-1", writeFile("one.mp4", 1048576));
    storeItem("v-2", writeFile("two.mp4", 524288));
    storeItem("a-1", writeFile("sound.m4a", 4096), 1);
    storeItem("v-3", std::nullopt);
    storeItem("v-4", folder + "/missing.mp4");
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(usedPart(view->summaryLabel()->text()), "1.50 MB");
    storeItem("v-5", folder + "/one.mp4");
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(usedPart(view->summaryLabel()->text()), "2.50 MB");
}

TEST_F(DownloadSummaryViewTest, AStoreChangeUpdatesAtOnceAndTheFileSizesEvery30Seconds)
{
    const std::string one = writeFile("one.mp4", 1048576);
    auto view = OVDownloadSummaryView::make({0, 0, 320, 44});
    EXPECT_EQ(usedPart(view->summaryLabel()->text()), "0.00 bytes");

    // Storing and removing: the very next turn of the main loop, no time passing.
    storeItem("v-1", one);
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(usedPart(view->summaryLabel()->text()), "1.00 MB");
    OVItemStore::instance()->removeItemWithId("v-1");
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(usedPart(view->summaryLabel()->text()), "0.00 bytes");

    // A file that grows without any store change shows after 30 s, not before.
    storeItem("v-1", one);
    fnd::RunLoop::main().runPending();
    ASSERT_TRUE(fnd::File::writeAtomically(one, std::string(3 * 1048576, 'y')));
    clock->advance(29);
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(usedPart(view->summaryLabel()->text()), "1.00 MB");
    clock->advance(1.5);
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(usedPart(view->summaryLabel()->text()), "3.00 MB");
    // And again 30 s later: the cycle goes on.
    ASSERT_TRUE(fnd::File::writeAtomically(one, std::string(2 * 1048576, 'z')));
    clock->advance(30);
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(usedPart(view->summaryLabel()->text()), "2.00 MB");

    // A freed view ends its cycle and hears no more of the store.
    std::weak_ptr<OVDownloadSummaryView> weak = view;
    view.reset();
    EXPECT_TRUE(weak.expired()) << "the cycle holds the view only weakly";
    storeItem("v-2", one);
    clock->advance(31);
    fnd::RunLoop::main().runPending();
}

}  // namespace
