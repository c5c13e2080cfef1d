// The item's derived pictures and texts: presentation sizes with the pixel-aspect-ratio override, the snapshot
// resized for it, the overview text, and thumbnail replacements reaching live items.

#include "Source/media/Orvane_OVItem.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/DeviceProfile.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/core/OVFontAdditions.h"

#include "Tests/Source/media/SnapshotReplacements.h"
#include "Tests/Support/TestHelpers.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

using testing_support::parseJson;

// An item whose video stream is w x h with the ratio num/den (none when den is 0).
std::shared_ptr<Orvane_OVItem> videoItem(int w, int h, int num, int den, const std::string& extraProperties = "")
{
    std::string ratio = den ? R"(, "PixelAspectRatio": {"__type__": "fraction", "num": )" + std::to_string(num) +
                                  R"(, "den": )" + std::to_string(den) + "}"
                            : "";
    auto item = Orvane_OVItem::deJSONize(parseJson(R"({"itemId": "v-1", "properties": {"Name": "Clip", "Size": 1},
        "mediaInfo": {"streams": [{"name": "0", "type": 1, "properties": {"Width": )" +
                                              std::to_string(w) + R"(, "Height": )" + std::to_string(h) + ratio +
                                              R"(, "CodecDescriptionShort": "H.264"}},
            {"name": "1", "type": 2, "properties": {"Channels": 2, "CodecDescriptionShort": "AAC"}}],
            "properties": {"Duration": 3725.4)" + extraProperties +
                                              R"(}, "resourceHash": "r-1"}})"));
    EXPECT_TRUE(item);
    return item;
}

class ItemTest : public ::testing::Test {
protected:
    void TearDown() override { Orvane_OVItem::setServices({}); }
    void setOverride(int num, int den)
    {
        OVItemServices services;
        services.pixelAspectRatioOverride = [num, den](const Orvane_OVItem&) {
            return OVFraction::fractionWithNumerator(num, den);
        };
        Orvane_OVItem::setServices(services);
    }
};

TEST_F(ItemTest, PresentationSizesFollowTheRatioAndTheOverride)
{
    auto pal = videoItem(720, 576, 16, 15);
    EXPECT_EQ(pal->originalPresentationSize(), (gfx::Size{720, 540}));
    EXPECT_EQ(pal->presentationSize(), (gfx::Size{720, 540}));
    setOverride(64, 45);
    EXPECT_EQ(pal->presentationSize(), (gfx::Size{720, 405}));
    EXPECT_EQ(pal->originalPresentationSize(), (gfx::Size{720, 540}));  // the override is not the stream's
    setOverride(0, 45);  // not positive: no override
    EXPECT_EQ(pal->presentationSize(), (gfx::Size{720, 540}));
    Orvane_OVItem::setServices({});

    EXPECT_EQ(videoItem(720, 576, -16, 15)->originalPresentationSize(), (gfx::Size{720, 576}));
    EXPECT_EQ(videoItem(720, 576, 16, 0)->originalPresentationSize(), (gfx::Size{720, 576}));
    auto noVideo = Orvane_OVItem::deJSONize(parseJson(R"({"itemId": "a", "mediaInfo": {"streams": [
        {"name": "1", "type": 2, "properties": {}}]}})"));
    EXPECT_EQ(noVideo->originalPresentationSize(), (gfx::Size{0, 0}));
    EXPECT_EQ(noVideo->presentationSize(), (gfx::Size{0, 0}));
    EXPECT_EQ(Orvane_OVItem().presentationSize(), (gfx::Size{0, 0}));
}

// A JPEG snapshot w x h of one grey.
std::shared_ptr<OVBuffer> snapshotOf(int w, int h)
{
    gfx::BitmapContext context(gfx::Size{double(w), double(h)}, true, 1);
    cairo_set_source_rgb(context.cairo(), 0.5, 0.5, 0.5);
    cairo_paint(context.cairo());
    return OVBuffer::bufferWithData(context.makeImage()->jpegData(0.9), "image/jpeg");
}

TEST_F(ItemTest, SnapshotIsResizedForTheOverrideAndMadeAtTheScreenScale)
{
    ui::DeviceProfile profile = ui::DeviceProfile::tablet();
    profile.screenScale = 2;
    ui::DeviceProfile::setCurrent(profile);
    auto item = videoItem(640, 360, 1, 1);
    (*item->mediaInfo()->mutableProperties())[kOVPropertySnapshot] = OVValue(snapshotOf(640, 360));

    auto plain = item->snapshotImage();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixelWidth(), 640);
    EXPECT_EQ(plain->pixelHeight(), 360);
    EXPECT_EQ(plain->scale(), 2);

    struct Case {
        int streamNum, streamDen, num, den;
        int width, height;
    };
    const Case cases[] = {
        {1, 1, 4, 3, 853, 360},      // widened: 640 * 4 / 3
        {1, 1, 3, 4, 640, 480},      // heightened: 360 * 4 / 3
        {4, 3, 1, 1, 640, 480},      // the stream's ratio undone first (it widened: height grows)
        {3, 4, 16, 9, 1517, 360},    // undone on the width (640 * 4 / 3 = 853.33), then 16/9: 1517.04
        {1, 1, 1, 1, 640, 360},      // nothing changes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        auto resized = videoItem(640, 360, c.streamNum, c.streamDen);
        (*resized->mediaInfo()->mutableProperties())[kOVPropertySnapshot] = OVValue(snapshotOf(640, 360));
        setOverride(c.num, c.den);
        auto image = resized->snapshotImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.width);
        EXPECT_EQ(image->pixelHeight(), c.height);
        EXPECT_EQ(image->scale(), 2);
        // Wanted at no more than 200 × 100 pixels (a cell): decoded reduced, resized the same way, at least
        // that large after the resize, and the same picture in points.
        auto reduced = resized->snapshotImage(gfx::Size{200, 100});
        ASSERT_TRUE(reduced);
        EXPECT_GE(reduced->pixelWidth(), 200);
        EXPECT_GE(reduced->pixelHeight(), 100);
        EXPECT_LT(reduced->pixelWidth(), c.width);
        EXPECT_LT(reduced->pixelHeight(), c.height);
        EXPECT_NEAR(reduced->size().width, image->size().width, 2);
        EXPECT_NEAR(reduced->size().height, image->size().height, 2);
    }

    (*item->mediaInfo()->mutableProperties())[kOVPropertySnapshot] =
        OVValue(OVBuffer::bufferWithData(fnd::Data{'n', 'o', 't'}, "image/jpeg"));
    EXPECT_FALSE(item->snapshotImage());
    EXPECT_FALSE(item->snapshotImage(gfx::Size{200, 100}));
    (*item->mediaInfo()->mutableProperties())[kOVPropertySnapshot] = OVValue(OVBuffer::bufferWithData(std::nullopt, "image/jpeg"));
    EXPECT_FALSE(item->snapshotImage());
    EXPECT_FALSE(item->snapshotImage(gfx::Size{200, 100}));
}

TEST_F(ItemTest, OverviewTextNamesSizeDurationAndStreams)
{
    auto item = videoItem(720, 576, 16, 15);
    auto text = item->itemOverviewAttributedStringWithFontSize(13);
    EXPECT_EQ(text.string(), "Size 1 MB, Duration 1:02:05\nVideo 720\u00d7576, H.264\nAudio Stereo AAC");
    // Labels bold, the duration in the time font, values regular.
    auto fontAt = [&](size_t i) { return text.attribute<gfx::Font>(gfx::kFontAttributeName, i); };
    ASSERT_TRUE(fontAt(0));
    EXPECT_EQ(fontAt(0)->weight(), gfx::Font::Bold);
    size_t duration = text.string().find("1:02:05");
    EXPECT_EQ(*fontAt(duration), ovTimeFont(gfx::Font::systemFont(13)));
    EXPECT_EQ(fontAt(text.string().find("Stereo"))->weight(), gfx::Font::Regular);

    OVItemServices services;
    services.canKeepStream = [](const Orvane_OVItem&, const OVMediaInfoStream& s) { return s.type() == 1; };
    Orvane_OVItem::setServices(services);
    EXPECT_EQ(item->itemOverviewAttributedStringWithFontSize(13).string(),
              "Size 1 MB, Duration 1:02:05\nVideo 720\u00d7576, H.264 \u2713\nAudio Stereo AAC");

    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"itemId": "x", "properties": {"Size": 0}})", "Size Unknown, Duration Unknown\nVideo None\nAudio None"},
        {R"({"itemId": "x", "properties": {"Size": 5242879}})", "Size 4 MB, Duration Unknown\nVideo None\nAudio None"},
        {R"({"itemId": "x", "properties": {}, "mediaInfo": {"streams": [{"name": "0", "type": 1, "properties":
            {"Width": 0, "Height": 10, "CodecDescriptionShort": "MPEG-4"}}], "properties": {"Duration": 59.6}}})",
         "Size Unknown, Duration 01:00\nVideo MPEG-4 \u2713\nAudio None"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Orvane_OVItem::deJSONize(parseJson(c.json))->itemOverviewAttributedStringWithFontSize(13).string(),
                  c.expected);
}

TEST_F(ItemTest, ThumbnailReplacementsReachTheItemsTheyName)
{
    OVThumbnailCache::resetInstanceForTesting();
    auto cache = OVThumbnailCache::instance();
    auto item = videoItem(640, 360, 1, 1, R"(, "SnapshotHash": "s-1", "ArtworkHash": "a-1")");
    auto other = Orvane_OVItem::deJSONize(parseJson(R"({"itemId": "v-2", "mediaInfo": {"properties":
        {"SnapshotHash": "s-1"}, "resourceHash": "r-2"}})"));
    item->transientProperties()[kOVPropertyScaledDownSnapshotForList] = OVValue("list");
    item->transientProperties()[kOVPropertyScaledDownSnapshotForGrid] = OVValue("grid");
    auto first = OVBuffer::bufferWithData(fnd::Data{1}, "image/jpeg");
    auto second = OVBuffer::bufferWithData(fnd::Data{2}, "image/jpeg");
    auto art = OVBuffer::bufferWithData(fnd::Data{3}, "image/jpeg");

    // The first image of a hash replaces nothing; the second one does, and the notice reaches the item.
    ASSERT_TRUE(cache->insertThumbnail(first, "s-1", *item));
    ASSERT_TRUE(cache->insertThumbnail(second, "s-1", *item));
    ASSERT_TRUE(cache->insertThumbnail(art, "a-1", *item));
    ASSERT_TRUE(cache->insertThumbnail(art, "a-1", *item));
    fnd::RunLoop::main().runUntil([&] { return item->mediaInfo()->property(kOVPropertyArtwork) != nullptr; }, 5);
    ASSERT_TRUE(item->mediaInfo()->property(kOVPropertySnapshot));
    EXPECT_EQ(item->mediaInfo()->property(kOVPropertySnapshot)->buffer(), second);
    EXPECT_EQ(item->mediaInfo()->property(kOVPropertyArtwork)->buffer(), art);
    EXPECT_TRUE(item->transientProperties().empty());
    // Another item identifier: nothing changes, although the hash matches.
    EXPECT_FALSE(other->mediaInfo()->property(kOVPropertySnapshot));
    OVThumbnailCache::resetInstanceForTesting();
}

using media_test::postReplacement;

// A reader fills an item on a background thread; replacements (which read its fields on the main thread) reach
// it only once it is whole.
TEST_F(ItemTest, AnItemBeingReadHearsReplacementsOnlyOnceWhole)
{
    const size_t before = Orvane_OVItem::liveItemCountForTesting();
    std::optional<size_t> whileReading;
    fnd::Console::setCaptureHook([&](const std::string& line) {
        if (line.find("skipped unreadable media info") != std::string::npos)
            whileReading = Orvane_OVItem::liveItemCountForTesting();
    });
    auto item = Orvane_OVItem::deJSONize(parseJson(R"({"itemId": "x", "mediaInfo": {"streams": 5}})"));
    fnd::Console::clearCaptureHook();
    ASSERT_TRUE(item);
    ASSERT_TRUE(whileReading);
    EXPECT_EQ(*whileReading, before);
    EXPECT_EQ(Orvane_OVItem::liveItemCountForTesting(), before + 1);
    // A value the reader refuses leaves nothing in the list; a dropped item leaves it.
    EXPECT_FALSE(Orvane_OVItem::deJSONize(parseJson(R"({"itemId": 5})")));
    EXPECT_EQ(Orvane_OVItem::liveItemCountForTesting(), before + 1);
    item.reset();
    EXPECT_EQ(Orvane_OVItem::liveItemCountForTesting(), before);
}

// Items read on a background thread while the main thread takes replaced snapshots: every item that is whole
// takes the next replacement (and under ThreadSanitizer the two threads never touch a field together).
TEST_F(ItemTest, ItemsReadInTheBackgroundWhileSnapshotsAreReplaced)
{
    const fnd::Value json = parseJson(R"({"itemId": "v-1", "properties": {"Name": "Clip"},
        "mediaInfo": {"properties": {"SnapshotHash": "s-1"}, "resourceHash": "r-1",
        "streams": [{"name": "0", "type": 1, "properties": {"Width": 64, "Height": 36}}]}})");
    media_test::expectReadItemsTakeTheLastReplacement(
        300, [&](media_test::Items& items) { items.push_back(Orvane_OVItem::deJSONize(json)); }, "r-1", "s-1", 300);
}

}  // namespace

namespace {

// The fields only converted copies and downloads have are kept apart from the rest: each one set alone reads
// back alone, clears, and a server item without any reads them all as none.
TEST(ItemFieldsTest, TheFieldsOfCopiesAndDownloadsAreEachTheirOwn)
{
    using Field = std::pair<void (Orvane_OVItem::*)(std::optional<std::string>),
                            const std::optional<std::string>& (Orvane_OVItem::*)() const>;
    const std::vector<Field> fields = {
        {&Orvane_OVItem::setOriginalItemId, &Orvane_OVItem::originalItemId},
        {&Orvane_OVItem::setOriginalResourceHash, &Orvane_OVItem::originalResourceHash},
        {&Orvane_OVItem::setPath, &Orvane_OVItem::path},
        {&Orvane_OVItem::setDownloadConnectionId, &Orvane_OVItem::downloadConnectionId},
        {&Orvane_OVItem::setDownloadUserId, &Orvane_OVItem::downloadUserId},
    };
    const auto server = Orvane_OVItem::deJSONize(parseJson(R"({"itemId": "i", "originalItemId": null})"));
    ASSERT_TRUE(server);
    for (const auto& [set, get] : fields) EXPECT_FALSE(((*server).*get)());
    EXPECT_FALSE(server->local());

    for (size_t chosen = 0; chosen < fields.size(); ++chosen) {
        SCOPED_TRACE("field " + std::to_string(chosen));
        Orvane_OVItem item;
        (item.*fields[chosen].first)(std::string("value-") + std::to_string(chosen));
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i == chosen)
                EXPECT_EQ((item.*fields[i].second)(), "value-" + std::to_string(chosen));
            else
                EXPECT_FALSE((item.*fields[i].second)());
        }
        EXPECT_EQ(item.local(), chosen == 2);
        (item.*fields[chosen].first)(std::nullopt);
        EXPECT_FALSE((item.*fields[chosen].second)());
        EXPECT_FALSE(item.local());
    }
}

// The two classes nearly every item has and any other class read back as given, through the setter and through
// the JSON form, one after the other on the same item; an item of another class is still a server item.
TEST(ItemFieldsTest, ItemClassesReadBackAsGiven)
{
    const std::vector<std::optional<std::string>> classes = {
        "FileSystemLoader:Folder", "FileSystemLoader:VideoFile", "FileSystemLoader:AudioFile", std::nullopt,
        "FileSystemLoader:VideoFile", "", "FileSystemLoader:Folder", "FileSystemLoader:VideoFileX", std::nullopt,
    };
    Orvane_OVItem item;
    for (const auto& itemClass : classes) {
        SCOPED_TRACE(itemClass.value_or("(none)"));
        item.setItemClass(itemClass);
        EXPECT_EQ(item.itemClass(), itemClass);
        EXPECT_FALSE(item.local());
        EXPECT_FALSE(item.originalItemId());
        const auto read = Orvane_OVItem::deJSONize(item.JSONize());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->itemClass(), itemClass);
    }
}

}  // namespace

namespace {

size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// A large folder's items let go of on the main thread give their memory back to the system on the loop's next
// turn, even where later allocations keep the C library from shrinking its heap by itself.
TEST(ItemMemoryTest, TheMemoryOfALargeFolderLetGoOfGoesBackAfterTheLoopsNextTurn)
{
    fnd::RunLoop::main();
    ASSERT_TRUE(fnd::RunLoop::isMainThread());
    fnd::RunLoop::main().runPending();
#ifdef __GLIBC__
    // Memory that earlier tests let go of without reaching a trim would hold the items without growing the
    // process: it goes back first, so that the items are seen to take memory of their own.
    malloc_trim(0);
#endif
    const size_t before = residentBytes();
    std::vector<std::shared_ptr<Orvane_OVItem>> items;
    for (int i = 0; i < 30000; ++i) {
        const std::string n = std::to_string(i);
        items.push_back(Orvane_OVItem::deJSONize(parseJson(
            R"({"itemId": "id-)" + n + R"(", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Film )" +
            n + R"(", "NameSort": "film )" + n + R"(", "Size": 700000000}, "mediaInfo": {"resourceHash": "rh-)" + n +
            R"(", "properties": {"Duration": 5400.5, "SnapshotHash": "sh-)" + n + R"("}, "streams": [
                {"name": "v", "type": 1, "properties": {"MimeType": "video/x-h264", "Profile": "high", "Level": "4.1",
                 "Width": 1920, "Height": 1080, "PixelAspectRatio": {"__type__": "fraction", "num": 1, "den": 1}}},
                {"name": "a", "type": 2, "properties": {"MimeType": "audio/mpeg", "Channels": 6,
                 "CodecDescriptionShort": "AC3"}}]}})")));
    }
    // What the program goes on to make lies above the items in the heap.
    std::vector<std::unique_ptr<char[]>> later;
    for (int i = 0; i < 64; ++i) later.push_back(std::make_unique<char[]>(2048));
    const size_t held = residentBytes();
    ASSERT_GT(held, before + (size_t(40) << 20));
    items.clear();
    fnd::RunLoop::main().runPending();
    EXPECT_LT(residentBytes(), before + (held - before) / 4)
        << "before " << before << ", holding the items " << held << ", after " << residentBytes();
}

}  // namespace
