// Items from the local media server: folder answers read into items, details loaded in passes (thumbnail cache
// first, then "loadItems" without and with images), the answers' images filed in the thumbnail cache,
// cancellation, server errors and an answer without the item.

#include "Source/media/OVItemDetailsLoadHandle.h"
#include "Source/media/OVLoadItemRequest.h"
#include "Source/media/OVLoadItemResponse.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/media/Orvane_OVItem.h"

#include "Platform/Foundation/Database.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/DeviceProfile.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Source/media/SnapshotReplacements.h"
#include "Tests/Support/TestHome.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sqlite3.h>
#include <fstream>
#include <thread>
#include <utility>

namespace {

using call_test::Outcome;

class ItemLoadingTest : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        OVThumbnailCache::resetInstanceForTesting();
        serveLibrary({"Movies/Clip A.mp4", "Movies/Clip A.mp4.cover", "Movies/Clip B.mkv"});
        record = typedRecord();
        OVServer::setCurrentConnection(record);
        clipA = peers::Library::itemIdForPath("Movies/Clip A.mp4", false);
    }

    void TearDown() override
    {
        OVServer::setCurrentConnection(nullptr);
        CallTest::TearDown();
        OVThumbnailCache::resetInstanceForTesting();
    }

    // The folder's children as a listing reads them (no media info, no images).
    std::vector<std::shared_ptr<Orvane_OVItem>> listMovies()
    {
        auto request = OVLoadItemRequest::requestWithItemId(peers::Library::itemIdForPath("Movies", true));
        request->setLoadChildren(true);
        Outcome& listing = call("loadItems", record, OVLoadItemRequest::JSONize({request}));
        EXPECT_TRUE(waitForEnd(listing));
        if (!listing.response) return {};
        auto responses = OVLoadItemResponse::deJSONize(listing.response->data(), request);
        EXPECT_EQ(responses.size(), 1u);
        return responses.empty() || !responses[0]->children() ? std::vector<std::shared_ptr<Orvane_OVItem>>{}
                                                              : *responses[0]->children();
    }

    std::shared_ptr<Orvane_OVItem> child(const std::vector<std::shared_ptr<Orvane_OVItem>>& items, const std::string& id)
    {
        for (auto& item : items)
            if (item->itemId() == id) return item;
        return nullptr;
    }

    // The "properties" of the n-th "loadItems" request the server received.
    Json::Value loadItemsProperties(size_t n)
    {
        size_t seen = 0;
        for (auto& entry : server.log().entries("/json-1.0"))
            if (entry.json && (*entry.json)["method"].asString() == "loadItems" && seen++ == n)
                return (*entry.json)["params"][0]["properties"];
        return Json::Value();
    }
    size_t loadItemsCalls()
    {
        size_t n = 0;
        for (auto& entry : server.log().entries("/json-1.0"))
            n += entry.json && (*entry.json)["method"].asString() == "loadItems";
        return n;
    }

    std::shared_ptr<OVConnectionConfiguration> record;
    std::string clipA;
};

TEST_F(ItemLoadingTest, DetailsComeInTwoPassesAndThenFromTheThumbnailCache)
{
    auto items = listMovies();
    ASSERT_EQ(items.size(), 2u);
    auto item = child(items, clipA);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->mediaInfo());
    EXPECT_EQ(loadItemsCalls(), 1u);

    int called = 0;
    auto handle = item->loadDetailsWithCallback([&] { ++called; });
    ASSERT_TRUE(handle);
    ASSERT_TRUE(waitFor([&] { return called > 0; }));
    settle(0.2);
    EXPECT_EQ(called, 1);
    // Two calls: the media info without images, then the images at the tablet's limits.
    ASSERT_EQ(loadItemsCalls(), 3u);
    Json::Value first = loadItemsProperties(1), second = loadItemsProperties(2);
    EXPECT_EQ(first["ItemDetailsLoadPolicy"].asInt(), 1);
    EXPECT_FALSE(first.isMember("MaxImageWidth"));
    EXPECT_FALSE(first.isMember("LoadChildren"));
    EXPECT_EQ(second["MaxImageWidth"].asInt(), 1920);
    EXPECT_EQ(second["ImageCompressionQuality"].asInt(), 95);

    ASSERT_TRUE(item->mediaInfo());
    const OVValue* snapshot = item->mediaInfo()->property(kOVPropertySnapshot);
    const OVValue* artwork = item->mediaInfo()->property(kOVPropertyArtwork);
    ASSERT_TRUE(snapshot && snapshot->buffer() && snapshot->buffer()->data());
    ASSERT_TRUE(artwork && artwork->buffer());
    auto picture = gfx::Image::decode(*snapshot->buffer()->data());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 640);
    EXPECT_EQ(picture->pixelHeight(), 360);
    EXPECT_TRUE(item->hasCompleteDetails());
    // A complete item answers at once, before returning, without a handle.
    int again = 0;
    EXPECT_FALSE(item->loadDetailsWithCallback([&] { ++again; }));
    EXPECT_EQ(again, 1);

    // Both images were filed under the item's playback-state identifier: a fresh copy of the item (media info
    // without images) completes from the cache, with no server call.
    const std::string snapshotHash = item->mediaInfo()->property(kOVPropertySnapshotHash)->asString();
    auto cached = OVThumbnailCache::instance()->getThumbnail(snapshotHash, *item);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached->data(), *snapshot->buffer()->data());
    fnd::Value withoutImages = item->JSONize();
    withoutImages["mediaInfo"]["properties"].mutableDictionary().erase(kOVPropertySnapshot);
    withoutImages["mediaInfo"]["properties"].mutableDictionary().erase(kOVPropertyArtwork);
    auto copy = Orvane_OVItem::deJSONize(withoutImages);
    ASSERT_TRUE(copy && copy->mediaInfo());
    EXPECT_FALSE(copy->hasCompleteDetails());
    int fromCache = 0;
    ASSERT_TRUE(copy->loadDetailsWithCallback([&] { ++fromCache; }));
    EXPECT_EQ(fromCache, 0);  // later, on the main thread
    ASSERT_TRUE(waitFor([&] { return fromCache > 0; }));
    EXPECT_EQ(loadItemsCalls(), 3u);
    ASSERT_TRUE(copy->mediaInfo()->property(kOVPropertySnapshot));
    EXPECT_EQ(*copy->mediaInfo()->property(kOVPropertySnapshot)->buffer()->data(), *snapshot->buffer()->data());

    // A local item calls back at once, with no handle.
    auto local = std::make_shared<Orvane_OVItem>();
    local->setItemId("x");
    local->setPath("/somewhere/file.mp4");
    int localCalls = 0;
    EXPECT_FALSE(local->loadDetailsWithCallback([&] { ++localCalls; }));
    EXPECT_EQ(localCalls, 1);
}

TEST_F(ItemLoadingTest, PhonesAskForSmallerImages)
{
    ui::DeviceProfile::setCurrent(ui::DeviceProfile::phone());
    auto request = OVLoadItemRequest::requestWithItemId(clipA);
    request->setItemDetailsLoadPolicy(1);
    request->setLoadImages(true);
    EXPECT_EQ(fnd::Json::write(OVLoadItemRequest::JSONize({request})),
              R"([{"itemId":")" + clipA +
                  R"(","properties":{"ChildrenDetailsLoadPolicy":0,"ImageCompressionQuality":88,"ItemDetailsLoadPolicy":1,"MaxImageWidth":1136}}])");
    Outcome& answer = call("loadItems", record, OVLoadItemRequest::JSONize({request}));
    ASSERT_TRUE(waitForEnd(answer));
    auto responses = OVLoadItemResponse::deJSONize(answer.response->data(), request);
    ASSERT_EQ(responses.size(), 1u);
    ASSERT_TRUE(responses[0]->item());
    EXPECT_FALSE(responses[0]->children());
    auto picture = gfx::Image::decode(*responses[0]->item()->mediaInfo()->property(kOVPropertySnapshot)->buffer()->data());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 640);  // the server's pictures are smaller than either limit
}

TEST_F(ItemLoadingTest, AnAnswerWithoutTheItemKeepsTheItemAndEndsTheLoad)
{
    library->setItemNull(clipA);
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId(clipA);
    item->setProperties(std::make_shared<OVDictionary>(OVDictionary{{"Name", OVValue("Clip A.mp4")}}));
    int called = 0;
    auto handle = item->loadDetailsWithCallback([&] { ++called; });
    ASSERT_TRUE(handle);
    ASSERT_TRUE(waitFor([&] { return consoleHas("gave no item"); }));
    settle(0.3);
    EXPECT_EQ(loadItemsCalls(), 1u);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(item->displayName(), "Clip A.mp4");
    EXPECT_FALSE(handle->loadingDetailsFromServer());
}

// An answer whose item has no media info takes the item's properties and ends the load after its pass: there
// are no images to ask for, and asking again would never end.
TEST_F(ItemLoadingTest, AnItemAnswerWithoutMediaInfoEndsAfterItsPass)
{
    Json::Value result;
    Json::Reader().parse(R"([{"item": {"itemId": ")" + clipA +
                             R"(", "itemClass": "FileSystemLoader:VideoFile", "properties": {"Name": "Renamed.mp4"}}}])",
                         result);
    server.queueMethodAnswer("loadItems", peers::JsonAnswer::withResult(result));
    server.queueMethodAnswer("loadItems", peers::JsonAnswer::withResult(result));
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId(clipA);
    int called = 0;
    auto handle = item->loadDetailsWithCallback([&] { ++called; });
    ASSERT_TRUE(handle);
    ASSERT_TRUE(waitFor([&] { return called > 0; }));
    settle(0.3);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(loadItemsCalls(), 1u);
    EXPECT_EQ(item->displayName(), "Renamed.mp4");
    EXPECT_FALSE(item->mediaInfo());
    EXPECT_FALSE(handle->loadingDetailsFromServer());
}

TEST_F(ItemLoadingTest, CancelledOrFailedLoadsNeverCallBack)
{
    server.gate(peers::loadItemsGate(clipA)).close();
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId(clipA);
    int called = 0;
    auto handle = item->loadDetailsWithCallback([&] { ++called; });
    ASSERT_TRUE(waitFor([&] { return server.gate(peers::loadItemsGate(clipA)).waiting() == 1; }));
    EXPECT_TRUE(handle->loadingDetailsFromServer());
    handle->cancel();
    EXPECT_TRUE(handle->cancelled());
    // The browse cells also tell the server to stop preparing the item; that releases the held answer.
    fnd::Value cancel = fnd::Value::dictionary();
    cancel["itemId"] = clipA;
    Outcome& stop = call("cancelItemLoad", record, cancel);
    ASSERT_TRUE(waitForEnd(stop));
    EXPECT_EQ(stop.responses, 1);
    settle(0.3);
    EXPECT_EQ(called, 0);
    EXPECT_FALSE(item->mediaInfo());

    // A server error: no alert, no callback, the handle lets go of the call.
    server.setMethodMode("loadItems", peers::JsonAnswer::error(peers::kServerErrorItemNotFound, "Item not found"));
    auto failing = item->loadDetailsWithCallback([&] { ++called; });
    ASSERT_TRUE(waitFor([&] { return failing->callHandle() == nullptr; }));
    settle(0.3);
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(alerts().empty());

    // No item id: a console line, nothing else.
    auto anonymous = std::make_shared<Orvane_OVItem>();
    auto none = anonymous->loadDetailsWithCallback([&] { ++called; });
    EXPECT_TRUE(consoleHas("Attempting to load details on item without itemId!"));
    settle(0.1);
    EXPECT_EQ(called, 0);
}

TEST_F(ItemLoadingTest, ResultEntriesWithNullOrEmptyChildrenAndImagesWithoutHashes)
{
    const char* text = R"([
        {"item": {"itemId": "f-1", "itemClass": "FileSystemLoader:Folder"}, "children": null, "properties": {}},
        {"item": null, "children": [], "properties": {"k": 1}},
        {"item": {"itemId": "v-1", "mediaInfo": {"properties": {"Snapshot": {"__type__": "buffer", "value": "AAE=",
            "mimeType": "image/jpeg"}}}}, "children": ["not an item", {"itemId": "v-2", "mediaInfo": {"properties": {
            "Snapshot": {"__type__": "buffer", "value": "AAI="}, "SnapshotHash": "h-2"}}}]},
        "junk"])";
    // Read from a tree that stays, and from one taken apart as it is read.
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "tree taken apart" : "tree kept");
        fnd::Value answer = *fnd::Json::parse(std::string(text));
        const fnd::Value kept = answer;
        auto responses = taken ? OVLoadItemResponse::deJSONize(std::move(answer))
                               : OVLoadItemResponse::deJSONize(std::as_const(answer));
        EXPECT_EQ(answer.isNull(), taken);
        if (!taken) {
            EXPECT_EQ(answer, kept);
        }
        ASSERT_EQ(responses.size(), 4u);
        EXPECT_TRUE(responses[0]->item());
        EXPECT_EQ(responses[0]->item()->itemId(), "f-1");
        EXPECT_FALSE(responses[0]->children());
        EXPECT_FALSE(responses[1]->item());
        ASSERT_TRUE(responses[1]->children());
        EXPECT_TRUE(responses[1]->children()->empty());
        EXPECT_EQ(responses[1]->properties()->at("k").asInt(), 1);
        ASSERT_EQ(responses[2]->children()->size(), 1u);
        EXPECT_EQ((*responses[2]->children())[0]->itemId(), "v-2");
        EXPECT_FALSE(responses[3]->item());
        // Only the image with its hash was filed (under the child's playback-state identifier, its id here).
        auto cache = OVThumbnailCache::instance();
        auto filed = cache->getThumbnail("h-2", *(*responses[2]->children())[0]);
        ASSERT_TRUE(filed);
        EXPECT_EQ(*filed->data(), (fnd::Data{0, 2}));
        EXPECT_FALSE(filed->mimeType());
    }
}

// Two loads of one item at once, as a row shown again while its first load still runs: the first load's answer
// replaces the item's media info on the main thread while the second load reads the item for its settings in the
// background. The answer is read and filed while that read goes on; it waits until the read is over (under
// ThreadSanitizer the two never touch the item together: the settings once read a media info the answer had just
// let go of), and both loads end with the item complete.
TEST_F(ItemLoadingTest, AnEarlierLoadsAnswerWaitsWhileAnotherLoadReadsTheItemForItsSettings)
{
    auto item = child(listMovies(), clipA);
    ASSERT_TRUE(item);
    peers::Gate& held = server.gate(peers::loadItemsGate(clipA));
    // Set on the main thread before the second load starts.
    std::string snapshotHash;
    OVThumbnailCache::ItemKeys keys;
    std::atomic<int> prefetches{0};
    std::atomic<bool> filedDuringRead{false};
    struct RestoreServices {
        OVItemServices saved = Orvane_OVItem::services();
        ~RestoreServices() { Orvane_OVItem::setServices(saved); }
    } restore;
    OVItemServices services = restore.saved;
    services.prefetchSettings = [&](const Orvane_OVItem& read) {
        // What the settings read of the item: its identifier and its media info's streams.
        auto readItem = [&read] {
            (void)read.identifierForSettings();
            if (auto info = read.mediaInfo()) (void)info->streamsOfType(OVMediaInfoStream::kAudio);
        };
        readItem();
        if (++prefetches == 1) {
            // The first load's second pass: its call for the images is held at the server.
            held.close();
            return;
        }
        // The second load: the first one's answer goes on and is read (its images filed) while this read lasts.
        held.release();
        auto cache = OVThumbnailCache::instance();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!filedDuringRead && std::chrono::steady_clock::now() < until) {
            filedDuringRead = cache->getThumbnail(snapshotHash, keys, OVThumbnailCache::kFullSize) != nullptr;
            if (!filedDuringRead) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        readItem();
    };
    Orvane_OVItem::setServices(services);

    int first = 0, second = 0;
    auto firstLoad = item->loadDetailsWithCallback([&] { ++first; });
    ASSERT_TRUE(firstLoad);
    ASSERT_TRUE(waitFor([&] { return held.waiting() == 1; }));
    ASSERT_TRUE(item->mediaInfo() && item->mediaInfo()->property(kOVPropertySnapshotHash));
    snapshotHash = item->mediaInfo()->property(kOVPropertySnapshotHash)->asString();
    keys = OVThumbnailCache::ItemKeys::of(*item);
    EXPECT_FALSE(item->hasCompleteDetails());
    auto secondLoad = item->loadDetailsWithCallback([&] { ++second; });
    ASSERT_TRUE(secondLoad);
    ASSERT_TRUE(waitFor([&] { return first == 1 && second == 1; }));
    EXPECT_EQ(prefetches, 2);
    EXPECT_TRUE(filedDuringRead);
    EXPECT_TRUE(item->hasCompleteDetails());
    EXPECT_EQ(loadItemsCalls(), 3u);
}

// One image of an answer that the cache cannot store (here: longer than the connection allows) costs only that
// image; the answer's other images are filed.
TEST_F(ItemLoadingTest, AnImageTheCacheRefusesCostsOnlyItself)
{
    auto cache = OVThumbnailCache::instance();
    cache->queue()->inDatabase([](fnd::Database& db) { sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 1000); });
    std::string big;
    for (int i = 0; i < 500; ++i) big += "AAAA";  // 1500 bytes
    auto entry = [](const std::string& id, const std::string& base64) {
        return R"({"item": {"itemId": ")" + id + R"(", "mediaInfo": {"properties": {"Snapshot": {"__type__": "buffer",
            "value": ")" + base64 + R"(", "mimeType": "image/jpeg"}, "SnapshotHash": "h-)" + id + R"("}}}})";
    };
    auto responses = OVLoadItemResponse::deJSONize(
        *fnd::Json::parse("[" + entry("a", "AAE=") + "," + entry("b", big) + "," + entry("c", "AAM=") + "]"));
    ASSERT_EQ(responses.size(), 3u);
    auto filed = [&](size_t i) { return cache->getThumbnail("h-" + *responses[i]->item()->itemId(), *responses[i]->item()); };
    ASSERT_TRUE(filed(0));
    EXPECT_EQ(*filed(0)->data(), (fnd::Data{0, 1}));
    EXPECT_FALSE(filed(1));
    ASSERT_TRUE(filed(2));
    EXPECT_EQ(*filed(2)->data(), (fnd::Data{0, 3}));
}

// Answers read on a background thread (their images filed as they are read) while the main thread takes replaced
// snapshots of the same item: every item takes the next replacement once it is handed on, and under
// ThreadSanitizer the two threads never touch a field together.
TEST_F(ItemLoadingTest, AnswersReadInTheBackgroundWhileSnapshotsAreReplaced)
{
    const fnd::Value answer = *fnd::Json::parse(R"([{"item": {"itemId": "v-1", "mediaInfo": {"resourceHash": "r-1",
        "properties": {"SnapshotHash": "s-1", "Snapshot": {"__type__": "buffer", "value": "AAE=",
        "mimeType": "image/jpeg"}}}}}])");
    media_test::expectReadItemsTakeTheLastReplacement(
        100,
        [&](media_test::Items& items) {
            for (auto& response : OVLoadItemResponse::deJSONize(answer)) items.push_back(response->item());
        },
        "r-1", "s-1", 100);
}

}  // namespace
