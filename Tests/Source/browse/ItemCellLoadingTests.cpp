// The video rows and tiles against the local media server: details are loaded only for a shown
// item (at once, or 0.1 s later while the user scrolls), reuse cancels the pending and the
// running load ("cancelItemLoad" while the "loadItems" call runs, silently), thumbnails are made
// on the background queue and filed in the thumbnail cache under (hash, item, size), the list
// and the grid keep their own, a late thumbnail of a reused cell reaches only the cache, a
// replaced snapshot refreshes a shown cell, undecodable cached bytes show the placeholder, and
// a row takes touches once it can show something real.

#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/browse/OVBrowseController.h"
#include "Source/browse/OVFolderItemTableViewCell.h"
#include "Source/browse/OVVideoItemCollectionViewCell.h"
#include "Source/browse/OVVideoItemTableViewCell.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Window.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Label.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVItemDetailsLoadHandle.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVItemPathSegment.h"
#include "Source/ui-framework/OVSimpleViewControllerTransition.h"
#include "Source/ui-framework/OVSwipeableTableViewCellButton.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/media/OVLoadItemRequest.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVLoadItemResponse.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/widgets/OVVideoInfoLabel.h"
#include "Tests/Source/browse/BrowseServerFixture.h"
#include "Tests/Source/connection/CallTestSupport.h"
#include "Tests/Support/PixelProbe.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/Appearance.h"
#include "Tests/Support/CairoDrawing.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using testing_support::Pixel;
using testing_support::pixelAt;
using testing_support::pixelOf;

// Rows and tiles that count the loads that reached them.
template <class Cell>
class Counting : public Cell {
public:
    using Cell::Cell;
    void detailsLoaded() override
    {
        ++loaded;
        Cell::detailsLoaded();
    }
    int loaded = 0;
};
using CountingRow = Counting<OVVideoItemTableViewCell>;
using CountingTile = Counting<OVVideoItemCollectionViewCell>;

class ItemCellLoadingTest : public call_test::CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        clock = &fnd::Clock::installManual();
        OVThumbnailCache::resetInstanceForTesting();
        serveLibrary({"Movies/Clip A.mp4", "Movies/Clip B.mkv", "Movies/Clip C.mp4"}, {"Movies/Extras"});
        record = typedRecord();
        OVServer::setCurrentConnection(record);
        clipA = peers::Library::itemIdForPath("Movies/Clip A.mp4", false);
        clipB = peers::Library::itemIdForPath("Movies/Clip B.mkv", false);
    }

    void TearDown() override
    {
        while (fnd::RunLoop::main().currentMode() == fnd::kTrackingRunLoopMode)
            fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, this);
        ovSharedBackgroundQueue()->setSuspended(false);
        ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
        settle(0.1);
        OVServer::setCurrentConnection(nullptr);
        CallTest::TearDown();
        OVThumbnailCache::resetInstanceForTesting();
    }

    // The folder's videos as a listing gives them: no media info, no images.
    std::shared_ptr<Orvane_OVItem> listed(const std::string& id)
    {
        auto request = OVLoadItemRequest::requestWithItemId(peers::Library::itemIdForPath("Movies", true));
        request->setLoadChildren(true);
        call_test::Outcome& listing = call("loadItems", record, OVLoadItemRequest::JSONize({request}));
        EXPECT_TRUE(waitForEnd(listing));
        if (!listing.response) return nullptr;
        auto responses = OVLoadItemResponse::deJSONize(listing.response->data(), request);
        if (responses.empty() || !responses[0]->children()) return nullptr;
        for (auto& item : *responses[0]->children())
            if (item->itemId() == id) {
                items.push_back(item);
                return item;
            }
        return nullptr;
    }

    size_t callsOf(const std::string& method, const std::string& itemId = "")
    {
        size_t n = 0;
        for (auto& entry : server.log().entries("/json-1.0")) {
            if (!entry.json || (*entry.json)["method"].asString() != method) continue;
            const Json::Value& params = (*entry.json)["params"];
            const std::string id = params.isArray() ? params[0]["itemId"].asString() : params["itemId"].asString();
            n += itemId.empty() || id == itemId;
        }
        return n;
    }

    std::shared_ptr<CountingRow> row(gfx::Size thumbnail = {96, 54}, float radius = 3)
    {
        auto cell = std::make_shared<CountingRow>(ui::TableCell::Style::Default, "row");
        cell->setFrame({0, 0, 480, 72});
        ovStyleCellIfNeeded(*cell);  // the stylesheet first: the test's geometry holds
        cell->setThumbnailSize(thumbnail);
        cell->setThumbnailCornerRadius(radius);
        cell->setTextMarginLeft(12 + float(thumbnail.width) + 10);
        cell->setTextMarginRight(12);
        cell->setHorizontalSpacing(10);
        return cell;
    }
    std::shared_ptr<CountingTile> tile(gfx::Size thumbnail = {160, 90}, float radius = 4)
    {
        auto cell = std::make_shared<CountingTile>(gfx::Rect{0, 0, 160, 140});
        ovStyleCellIfNeeded(*cell);
        cell->setThumbnailSize(thumbnail);
        cell->setThumbnailCornerRadius(radius);
        cell->setVerticalSpacing1(6);
        cell->setVerticalSpacing2(2);
        return cell;
    }

    // A listed item whose details and list thumbnail a row has loaded, the row (still showing
    // it), and its snapshot's hash; no item after a failure.
    struct LoadedItem {
        std::shared_ptr<Orvane_OVItem> item;
        std::shared_ptr<CountingRow> row;
        std::string hash;
    };
    LoadedItem loadedInARow(const std::string& id)
    {
        auto item = listed(id);
        EXPECT_TRUE(item);
        if (!item) return {};
        auto cell = row();
        cell->setItem(item);
        const bool loaded = waitFor([&] { return cell->loaded == 1; });
        EXPECT_TRUE(loaded);
        if (!loaded) return {};
        return {item, cell, snapshotHash(*item)};
    }

    // The stand-in folder screen of the path in a window of that size, brought on screen as its
    // container shows it: the list loads its folder then.
    struct ShownScreen {
        std::shared_ptr<OVBrowseController> screen;
        std::shared_ptr<ui::Window> window;
        std::shared_ptr<ui::View> view;
    };
    static ShownScreen showFolderScreen(const std::shared_ptr<OVItemPath>& path, gfx::Size windowSize)
    {
        ShownScreen shown;
        shown.screen = OVBrowseController::controller();
        shown.screen->setItemPath(path);
        shown.window = std::make_shared<ui::Window>(gfx::Rect{{0, 0}, windowSize});
        shown.window->makeKeyAndVisible();
        shown.view = shown.screen->view();
        shown.view->setFrame(shown.window->bounds());
        shown.window->addSubview(shown.view);
        testing_support::appear(*shown.screen);
        return shown;
    }

    static void pump() { fnd::RunLoop::main().runPending(); }
    void advance(double seconds)
    {
        clock->advance(seconds);
        pump();
    }
    static std::string snapshotHash(const Orvane_OVItem& item)
    {
        const OVValue* hash = item.mediaInfo() ? item.mediaInfo()->property(kOVPropertySnapshotHash) : nullptr;
        return hash ? std::string(hash->asString()) : std::string();
    }

    fnd::ManualClock* clock = nullptr;
    std::shared_ptr<OVConnectionConfiguration> record;
    std::string clipA, clipB;
    std::vector<std::shared_ptr<Orvane_OVItem>> items;
};

TEST_F(ItemCellLoadingTest, TheLoadStartsAtOnceOrATenthLaterWhileScrollingAndReuseBeforeThatCancelsIt)
{
    server.gate(peers::loadItemsGate(clipA)).close();
    struct Case {
        const char* name;
        bool scrolling;
        double reuseAfter;  // < 0: not reused
        bool loads;
        bool removed = false;  // taken off screen (into the list's pool) instead of reused
    } cases[] = {
        {"shown at rest", false, -1, true},
        {"shown while scrolling", true, -1, true},
        {"scrolled past within the delay", true, 0.05, false},
        {"taken off screen within the delay", true, 0.05, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = listed(clipA);
        ASSERT_TRUE(item);
        const size_t before = callsOf("loadItems", clipA);
        auto cell = row();
        auto holder = std::make_shared<ui::View>(gfx::Rect{0, 0, 480, 72});
        holder->addSubview(cell);
        if (c.scrolling) fnd::RunLoop::main().pushMode(fnd::kTrackingRunLoopMode, this);
        cell->setItem(item);
        EXPECT_FALSE(cell->callHandle());
        pump();
        if (c.scrolling) {
            EXPECT_FALSE(cell->callHandle()) << "waits 0.1 s while scrolling";
            advance(c.reuseAfter >= 0 ? c.reuseAfter : 0.09);
            EXPECT_FALSE(cell->callHandle());
            if (c.reuseAfter >= 0) {
                if (c.removed)
                    cell->removeFromSuperview();
                else
                    cell->prepareForReuse();
            }
            advance(0.02);
            advance(0.2);
            fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, this);
        }
        EXPECT_EQ(cell->callHandle() != nullptr, c.loads);
        if (c.loads) {
            ASSERT_TRUE(waitFor([&] { return callsOf("loadItems", clipA) == before + 1; }));
            cell->prepareForReuse();  // let the held call go
        } else {
            settle(0.3);
            EXPECT_EQ(callsOf("loadItems", clipA), before);
        }
        EXPECT_EQ(cell->loaded, 0);
    }
}

TEST_F(ItemCellLoadingTest, ReuseWhileLoadItemsRunsSendsOneSilentCancelWhoseFailureShowsNowhere)
{
    for (const bool cancelFails : {false, true}) {
        SCOPED_TRACE(cancelFails ? "the server refuses the cancel" : "the server takes the cancel");
        if (cancelFails) server.setMethodMode("cancelItemLoad", peers::JsonAnswer::error(peers::kServerErrorItemNotFound, "No such load"));
        server.gate(peers::loadItemsGate(clipA)).close();
        auto item = listed(clipA);
        ASSERT_TRUE(item);
        const size_t cancelsBefore = callsOf("cancelItemLoad");
        auto cell = row();
        cell->setItem(item);
        ASSERT_TRUE(waitFor([&] { return server.gate(peers::loadItemsGate(clipA)).waiting() == 1; }));
        ASSERT_TRUE(cell->callHandle() && cell->callHandle()->loadingDetailsFromServer());
        auto handle = cell->callHandle();

        cell->prepareForReuse();
        EXPECT_TRUE(handle->cancelled());
        EXPECT_FALSE(cell->callHandle());
        ASSERT_TRUE(waitFor([&] { return callsOf("cancelItemLoad") == cancelsBefore + 1; }));
        // The peer releases the held load; its answer reaches nobody.
        settle(0.3);
        advance(3);  // past any veil's delay
        settle(0.1);
        EXPECT_EQ(callsOf("cancelItemLoad"), cancelsBefore + 1);
        auto entries = server.log().entries("/json-1.0");
        Json::Value params;
        for (auto& e : entries)
            if (e.json && (*e.json)["method"].asString() == "cancelItemLoad") params = (*e.json)["params"];
        ASSERT_TRUE(params.isObject());
        EXPECT_EQ(params.getMemberNames(), std::vector<std::string>{"itemId"});
        EXPECT_EQ(params["itemId"].asString(), clipA);
        EXPECT_TRUE(alerts().empty());
        EXPECT_FALSE(currentVeil());
        EXPECT_EQ(cell->loaded, 0);
        EXPECT_FALSE(item->mediaInfo());
        server.gate(peers::loadItemsGate(clipA)).release();
        server.setMethodMode("cancelItemLoad", std::nullopt);
    }
}

TEST_F(ItemCellLoadingTest, ReuseAfterTheLoadsCallEndedSendsNoCancel)
{
    server.setMethodMode("loadItems", peers::JsonAnswer::error(peers::kServerErrorItemNotFound, "Item not found"));
    auto cell = row();
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId(clipA);
    cell->setItem(item);
    pump();
    auto handle = cell->callHandle();
    ASSERT_TRUE(handle);
    ASSERT_TRUE(waitFor([&] { return callsOf("loadItems", clipA) == 1 && !handle->loadingDetailsFromServer(); }));
    settle(0.2);
    cell->prepareForReuse();
    EXPECT_TRUE(handle->cancelled());
    settle(0.3);
    EXPECT_EQ(callsOf("cancelItemLoad"), 0u);
    EXPECT_EQ(cell->loaded, 0);
    EXPECT_TRUE(alerts().empty());
    // The emptied row shows the placeholder and takes no touches.
    EXPECT_EQ(cell->thumbnailImageView()->image(), OVVideoItemTableViewCell::placeholderImage());
    EXPECT_FALSE(cell->isUserInteractionEnabled());
}

// The snapshot scaled to cover `size` at `scale`, centred, drawn by Cairo straight.
cairo_surface_t* cairoScaledToFill(const gfx::Image& snapshot, gfx::Size size, double scale)
{
    return testing_support::scaledToFill(snapshot.cairoSurface(), CAIRO_FORMAT_ARGB32, int(size.width * scale),
                                         int(size.height * scale));
}

TEST_F(ItemCellLoadingTest, TheThumbnailIsFiledUnderHashItemAndSizeAndListAndGridKeepTheirOwn)
{
    auto item = listed(clipA);
    ASSERT_TRUE(item);
    auto cell = row();
    cell->setItem(item);
    EXPECT_FALSE(cell->isUserInteractionEnabled());
    EXPECT_EQ(cell->thumbnailImageView()->image(), OVVideoItemTableViewCell::placeholderImage());
    ASSERT_TRUE(waitFor([&] { return cell->loaded == 1; }));
    settle(0.1);
    EXPECT_EQ(cell->loaded, 1);
    EXPECT_TRUE(cell->isUserInteractionEnabled());
    const std::string hash = snapshotHash(*item);
    ASSERT_FALSE(hash.empty());

    // The item keeps the rounded thumbnail; the row shows it.
    auto shown = OVItemCellThumbnail::imageOfItem(item.get(), kOVPropertyScaledDownSnapshotForList);
    ASSERT_TRUE(shown);
    EXPECT_EQ(cell->thumbnailImageView()->image(), shown);
    EXPECT_EQ(shown->pixelWidth(), 192);
    EXPECT_EQ(shown->pixelHeight(), 108);
    EXPECT_EQ(pixelAt(*shown, 0.25, 0.25).a, 0) << "rounded corner";
    EXPECT_EQ(pixelAt(*shown, 48, 27).a, 255);

    // The cache holds the square-cornered JPEG under (hash, item, 96 × 54), close to Cairo's own
    // scaling of the snapshot.
    auto entry = OVThumbnailCache::instance()->getThumbnail(hash, *item, {96, 54});
    ASSERT_TRUE(entry && entry->data());
    EXPECT_EQ(entry->mimeType(), std::optional<std::string>("image/jpeg"));
    auto cached = gfx::Image::decode(*entry->data(), 2);
    ASSERT_TRUE(cached);
    ASSERT_EQ(cached->pixelWidth(), 192);
    ASSERT_EQ(cached->pixelHeight(), 108);
    EXPECT_EQ(pixelAt(*cached, 0.25, 0.25).a, 255) << "the cache keeps square corners";
    const OVValue* snapshotValue = item->mediaInfo()->property(kOVPropertySnapshot);
    ASSERT_TRUE(snapshotValue && snapshotValue->buffer() && snapshotValue->buffer()->data());
    auto snapshot = gfx::Image::decode(*snapshotValue->buffer()->data(), 1);
    ASSERT_TRUE(snapshot);
    cairo_surface_t* expected = cairoScaledToFill(*snapshot, {96, 54}, 2);
    EXPECT_LE(testing_support::differingPixels(cached->cairoSurface(), expected, 24), 192 * 108 / 50);
    EXPECT_TRUE(testing_support::picturesMatch(cached->cairoSurface(), expected, "list-thumbnail", 40, 192 * 108 / 50));
    cairo_surface_destroy(expected);

    // The grid's tile of the same item makes its own thumbnail, under its own key and size.
    auto grid = tile();
    grid->setItem(item);
    ASSERT_TRUE(waitFor([&] { return grid->loaded == 1; }));
    auto tileImage = OVItemCellThumbnail::imageOfItem(item.get(), kOVPropertyScaledDownSnapshotForGrid);
    ASSERT_TRUE(tileImage);
    EXPECT_EQ(tileImage->pixelWidth(), 320);
    EXPECT_TRUE(OVThumbnailCache::instance()->getThumbnail(hash, *item, {160, 90}));
    EXPECT_EQ(OVItemCellThumbnail::imageOfItem(item.get(), kOVPropertyScaledDownSnapshotForList), shown);

    // Another row of the item shows the thumbnail at once, takes touches, and loads nothing.
    const size_t calls = callsOf("loadItems");
    auto again = row();
    again->setItem(item);
    EXPECT_EQ(again->thumbnailImageView()->image(), shown);
    EXPECT_TRUE(again->isUserInteractionEnabled());
    pump();
    EXPECT_FALSE(again->callHandle());
    settle(0.2);
    EXPECT_EQ(again->loaded, 0);
    EXPECT_EQ(callsOf("loadItems"), calls);
}

TEST_F(ItemCellLoadingTest, AReusedCellsLateThumbnailReachesTheCacheButNotTheCell)
{
    const auto [item, first, hash] = loadedInARow(clipB);
    ASSERT_TRUE(item);

    // A row of another size: its load completes at once (the item has its details), and its
    // thumbnail run waits on the background queue while the row is reused.
    item->conserveMemory();
    auto cell = row({80, 45});
    ovSharedBackgroundQueue()->setSuspended(true);
    cell->setItem(item);
    pump();
    cell->prepareForReuse();
    ovSharedBackgroundQueue()->setSuspended(false);
    ASSERT_TRUE(waitFor([&] { return OVThumbnailCache::instance()->getThumbnail(hash, *item, {80, 45}) != nullptr; }));
    ovSharedBackgroundQueue()->waitUntilAllOperationsAreFinished();
    settle(0.2);
    EXPECT_EQ(cell->loaded, 0);
    EXPECT_FALSE(OVItemCellThumbnail::imageOfItem(item.get(), kOVPropertyScaledDownSnapshotForList));
    EXPECT_EQ(cell->thumbnailImageView()->image(), OVVideoItemTableViewCell::placeholderImage());
}

// A JPEG of one colour.
fnd::Data solidJpeg(int width, int height, gfx::Color color)
{
    auto bitmap = gfx::Bitmap::create(width, height, true);
    cairo_t* cr = cairo_create(bitmap->cairoSurface());
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(bitmap->cairoSurface());
    auto data = gfx::Image::withBitmap(bitmap)->jpegData(0.95);
    EXPECT_TRUE(data);
    return data ? *data : fnd::Data{};
}

TEST_F(ItemCellLoadingTest, AReplacedSnapshotRefreshesAShownCellAndOtherHashesChangeNothing)
{
    const auto [item, cell, hash] = loadedInARow(clipA);
    ASSERT_TRUE(item);

    // A notice for another hash changes nothing.
    fnd::Value info = fnd::Value::dictionary();
    info[OVThumbnailCacheUserInfoHashKey] = std::string("another-hash");
    fnd::NotificationCenter::defaultCenter().post(OVThumbnailCacheDidReplaceThumbnailNotification, nullptr, info);
    settle(0.3);
    EXPECT_EQ(cell->loaded, 1);

    // A new full-size snapshot of the same hash: the shown row makes its thumbnail afresh.
    auto red = OVBuffer::bufferWithData(solidJpeg(640, 360, gfx::Color(1, 0, 0)), "image/jpeg");
    ASSERT_TRUE(OVThumbnailCache::instance()->insertThumbnail(red, hash, *item));
    ASSERT_TRUE(waitFor([&] { return cell->loaded == 2; }));
    auto shown = cell->thumbnailImageView()->image();
    ASSERT_TRUE(shown);
    const Pixel centre = pixelAt(*shown, 48, 27);
    EXPECT_GT(centre.r, 230);
    EXPECT_LT(centre.g, 30);
    EXPECT_LT(centre.b, 30);
}

TEST_F(ItemCellLoadingTest, UndecodableOrOversizedCachedBytesShowThePlaceholderAndAreNotStoredAgain)
{
    const auto [item, first, hash] = loadedInARow(clipA);
    ASSERT_TRUE(item);

    // A real JPEG whose header claims 65000 × 65000 pixels: the image layer's caps refuse it
    // before any pixel memory is taken.
    fnd::Data oversized = solidJpeg(16, 16, gfx::Color(0, 1, 0));
    for (size_t i = 0; i + 8 < oversized.size(); ++i)
        if (oversized[i] == 0xFF && oversized[i + 1] == 0xC0) {
            oversized[i + 5] = 0xFD, oversized[i + 6] = 0xE8;  // height
            oversized[i + 7] = 0xFD, oversized[i + 8] = 0xE8;  // width
            break;
        }
    struct Case {
        const char* name;
        fnd::Data bytes;
        gfx::Size size;
    } cases[] = {
        {"no picture", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}, {80, 45}},
        {"oversized picture", oversized, {64, 36}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        item->conserveMemory();
        ASSERT_TRUE(OVThumbnailCache::instance()->insertThumbnail(OVBuffer::bufferWithData(c.bytes, "image/jpeg"),
                                                                  hash, *item, c.size));
        auto cell = row(c.size);
        cell->setItem(item);
        ASSERT_TRUE(waitFor([&] { return cell->loaded == 1; }));
        EXPECT_EQ(cell->thumbnailImageView()->image(), OVVideoItemTableViewCell::placeholderImage());
        EXPECT_FALSE(OVItemCellThumbnail::imageOfItem(item.get(), kOVPropertyScaledDownSnapshotForList));
        auto entry = OVThumbnailCache::instance()->getThumbnail(hash, *item, c.size);
        ASSERT_TRUE(entry && entry->data());
        EXPECT_EQ(*entry->data(), c.bytes);
        // The row still takes touches: the item has its media info.
        EXPECT_TRUE(cell->isUserInteractionEnabled());
    }
}

// The snapshot is decoded only as large as covering the cell needs; one that is cut short, or is no picture,
// leaves the placeholder and fills no cache entry.
TEST_F(ItemCellLoadingTest, ACutShortOrBrokenSnapshotLeavesThePlaceholder)
{
    const auto [item, first, hash] = loadedInARow(clipA);
    ASSERT_TRUE(item);
    const OVValue* snapshotValue = item->mediaInfo()->property(kOVPropertySnapshot);
    ASSERT_TRUE(snapshotValue && snapshotValue->buffer() && snapshotValue->buffer()->data());
    const fnd::Data whole = *snapshotValue->buffer()->data();
    ASSERT_GT(whole.size(), 200u);
    ASSERT_EQ(whole[0], 0xFF) << "the server's snapshots are JPEG";
    struct Case {
        const char* name;
        fnd::Data bytes;
        gfx::Size size;
    } cases[] = {
        {"cut in half", fnd::Data(whole.begin(), whole.begin() + long(whole.size() / 2)), {64, 36}},
        {"header only", fnd::Data(whole.begin(), whole.begin() + 100), {48, 27}},
        {"no picture", fnd::Data{'n', 'o', 'p', 'e'}, {40, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto properties = std::make_shared<OVDictionary>(*item->mediaInfo()->properties());
        (*properties)[kOVPropertySnapshot] = OVValue(OVBuffer::bufferWithData(c.bytes, "image/jpeg"));
        item->mediaInfo()->setProperties(properties);
        item->conserveMemory();
        auto cell = row(c.size);
        cell->setItem(item);
        ASSERT_TRUE(waitFor([&] { return cell->loaded == 1; }));
        EXPECT_EQ(cell->thumbnailImageView()->image(), OVVideoItemTableViewCell::placeholderImage());
        EXPECT_FALSE(OVItemCellThumbnail::imageOfItem(item.get(), kOVPropertyScaledDownSnapshotForList));
        EXPECT_FALSE(OVThumbnailCache::instance()->getThumbnail(hash, *item, c.size));
    }
}

// While a thumbnail run works on the background queue, the main thread may change the item (a late answer of
// a cancelled load puts new media info in, as happens when a large folder is swiped to and fro): the run reads
// nothing of the item but through the main thread. Under ThreadSanitizer this is a data race on the item's
// members otherwise, and without it, at worst, a read of freed media info.
TEST_F(ItemCellLoadingTest, AThumbnailRunReadsNothingOfTheItemWhileTheMainThreadChangesIt)
{
    const auto [item, first, hash] = loadedInARow(clipA);
    ASSERT_TRUE(item);
    auto replaceMediaInfo = [&] {
        const auto& old = item->mediaInfo();
        auto fresh = std::make_shared<OVMediaInfo>();
        fresh->setStreams(old->streams());
        fresh->setProperties(std::make_shared<OVDictionary>(*old->properties()));
        fresh->setType(old->type());
        fresh->setResourceHash(old->resourceHash());
        item->setMediaInfo(fresh);
    };
    for (gfx::Size size : {gfx::Size{64, 36}, gfx::Size{48, 27}, gfx::Size{40, 30}, gfx::Size{32, 18}}) {
        item->conserveMemory();
        auto cell = row(size);
        cell->setItem(item);
        ASSERT_TRUE(waitFor([&] {
            replaceMediaInfo();
            return cell->loaded == 1;
        }));
        auto shown = OVItemCellThumbnail::imageOfItem(item.get(), kOVPropertyScaledDownSnapshotForList);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->pixelWidth(), int(size.width * 2));
        EXPECT_TRUE(OVThumbnailCache::instance()->getThumbnail(hash, *item, size));
    }
}

TEST_F(ItemCellLoadingTest, ARowTakesTouchesOnceItCanShowSomethingReal)
{
    auto json = [](const std::string& text) {
        auto value = fnd::Json::parse(text);
        return value ? Orvane_OVItem::deJSONize(*value) : nullptr;
    };
    auto withoutDetails = json(R"({"itemId": "v-none", "properties": {"Name": "A"}})");
    auto local = json(R"({"itemId": "v-local", "properties": {"Name": "B"}})");
    local->setPath(testing_support::testHome() + "/b.mp4");
    // Media info without a snapshot: it never gets a thumbnail, and loads nothing.
    auto noSnapshot =
        json(R"({"itemId": "v-nosnap", "properties": {"Name": "C"}, "mediaInfo": {"streams": [], "properties": {}}})");
    auto withThumbnail = json(
        R"({"itemId": "v-thumb", "properties": {"Name": "D"}, "mediaInfo": {"streams": [], "properties": {"SnapshotHash": "h"}}})");
    ASSERT_TRUE(withoutDetails && local && noSnapshot && withThumbnail);
    for (const char* key : {kOVPropertyScaledDownSnapshotForList, kOVPropertyScaledDownSnapshotForGrid})
        withThumbnail->transientProperties()[key] =
            OVValue::object(std::make_shared<OVItemCellThumbnail>(OVVideoItemTableViewCell::placeholderImage()));
    struct Case {
        const char* name;
        std::shared_ptr<Orvane_OVItem> item;
        bool touches;
        bool loads;
    } cases[] = {
        {"no item", nullptr, false, false},
        {"no details yet", withoutDetails, false, true},
        {"local", local, true, false},
        {"media info without a snapshot", noSnapshot, true, false},
        {"thumbnail at hand", withThumbnail, true, false},
    };
    server.setMethodMode("loadItems", peers::JsonAnswer::error(peers::kServerErrorItemNotFound, "Item not found"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool grid : {false, true}) {
            SCOPED_TRACE(grid ? "tile" : "row");
            std::shared_ptr<ui::View> view;
            bool scheduled = false;
            auto show = [&](auto cell) {
                cell->setItem(c.item);
                pump();
                scheduled = cell->callHandle() != nullptr;
                view = cell;
            };
            if (grid)
                show(tile());
            else
                show(row());
            EXPECT_EQ(view->isUserInteractionEnabled(), c.touches);
            if (c.item && !c.item->local()) { EXPECT_EQ(scheduled, c.loads); }
        }
    }
}

}  // namespace

namespace {

// Where the pictures of the cells are kept for looking at: $OV_KEEP_RENDERS, else the artifacts
// folder.
std::string renderPath(const std::string& name)
{
    const char* dir = std::getenv("OV_KEEP_RENDERS");
    return (dir ? std::string(dir) : testing_support::artifactsDirectory()) + "/" + name;
}

Pixel probe(const gfx::Context& picture, const ui::View& view, double x, double y)
{
    const gfx::Point p = view.convertPointToView({x, y}, nullptr);
    return pixelAt(picture, p.x, p.y);
}

bool differs(const Pixel& a, const Pixel& b, int by) { return !testing_support::near(a, b, by); }

// A list of rows and a line of tiles on one device, drawn and probed.
class CellDrawingTest : public ItemCellLoadingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CellDrawingTest, RowsAndTilesDrawRoundedThumbnailsThePlaceholderTheMarkerAndTheFrame)
{
    {
        const bool phone = GetParam();
        ui::DeviceProfile::setCurrent(phone ? ui::DeviceProfile::phone() : ui::DeviceProfile::tablet());
        ui::Screen::resetForTesting();
        server.gate(peers::loadItemsGate(clipB)).close();
        const std::string clipC = peers::Library::itemIdForPath("Movies/Clip C.mp4", false);
        const double width = phone ? 320 : 480;
        auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, width, 3 * 72 + 150});
        window->setBackgroundColor(gfx::Color(0.11, 0.11, 0.118));
        window->makeKeyAndVisible();

        std::vector<std::shared_ptr<CountingRow>> rows;
        std::vector<std::shared_ptr<CountingTile>> tiles;
        const std::string ids[] = {clipA, clipB, clipC};
        for (int i = 0; i < 3; ++i) {
            auto item = listed(ids[i]);
            ASSERT_TRUE(item);
            auto r = std::make_shared<CountingRow>(ui::TableCell::Style::Default, "row");
            r->setFrame({0, 72.0 * i, width, 72});
            window->addSubview(r);
            ovStyleCellIfNeeded(*r);
            r->setActive(i == 2);
            r->setItem(item);
            rows.push_back(r);
            auto t = std::make_shared<CountingTile>(gfx::Rect{});
            window->addSubview(t);
            ovStyleCellIfNeeded(*t);
            t->setActive(i == 2);
            // A listing of its own: the screens never show one item object in two cells at once
            // (two loads of one item at the same time overwrite each other's media info).
            t->setItem(listed(ids[i]));
            tiles.push_back(t);
        }
        window->layoutIfNeeded();
        const gfx::Size tileSize = tiles[0]->cellSize();
        EXPECT_EQ(tileSize.width, rows[0]->thumbnailSize().width * 0 + tiles[0]->thumbnailSize().width);
        EXPECT_EQ(tileSize.height, tiles[0]->thumbnailSize().height + 6 + 2 + 34);
        for (int i = 0; i < 3; ++i) tiles[size_t(i)]->setFrame({8 + i * (tileSize.width + 8), 3 * 72 + 4, tileSize.width, tileSize.height});
        ASSERT_TRUE(waitFor([&] { return rows[0]->loaded && rows[2]->loaded && tiles[0]->loaded && tiles[2]->loaded; }));
        // Both held loads run (so that reuse cancels them on the server), and any later refresh
        // of a shown thumbnail (a snapshot filed again) has come and gone.
        ASSERT_TRUE(waitFor([&] { return server.gate(peers::loadItemsGate(clipB)).waiting() >= 1; }));
        // Until no thumbnail arrives any more (a snapshot filed again makes one afresh), let
        // the fade-ins end.
        for (int round = 0, before = -1; round < 20; ++round) {
            int now = 0;
            for (auto& r : rows) now += r->loaded;
            for (auto& t : tiles) now += t->loaded;
            if (now == before) break;
            before = now;
            settle(0.3);
            advance(0.5);
        }
        window->layoutIfNeeded();
        auto picture = ui::Renderer::render(*window, phone ? 2 : 2);
        ASSERT_TRUE(picture);
        picture->writePng(renderPath(std::string("video-cells-") + (phone ? "phone" : "tablet") + ".png"));

        const Pixel background = pixelOf(gfx::Color(0.11, 0.11, 0.118));
        // Rows: a rounded thumbnail, the placeholder, the marker over the active row's right half.
        const auto& shownThumb = *rows[0]->thumbnailImageView();
        const gfx::Rect t0 = shownThumb.bounds();
        EXPECT_GT(t0.size.width, 0);
        EXPECT_TRUE(testing_support::near(probe(*picture, shownThumb, 0.3, 0.3), background, 6)) << "rounded corner";
        auto image = shownThumb.image();
        ASSERT_TRUE(image);
        // Inside, away from the drawn number (a thumbnail made again from the cache's JPEG
        // differs a little at its edges), the row shows its picture's own pixels.
        EXPECT_NE(image, OVVideoItemTableViewCell::placeholderImage());
        EXPECT_TRUE(testing_support::pixelNear(probe(*picture, shownThumb, 8, 8), pixelAt(*image, 8, 8), 8));
        const auto& placeholderView = *rows[1]->thumbnailImageView();
        EXPECT_EQ(placeholderView.image(), OVVideoItemTableViewCell::placeholderImage());
        // The drawing kit's placeholder: a 14.8 % black shade over the row.
        const Pixel shaded{int(std::lround(background.r * 0.852)), int(std::lround(background.g * 0.852)),
                           int(std::lround(background.b * 0.852)), 255};
        EXPECT_TRUE(testing_support::pixelNear(
            probe(*picture, placeholderView, t0.size.width / 2, t0.size.height / 2), shaded, 2));
        EXPECT_EQ(rows[1]->videoInfoLabel()->label()->text(), "Loading details…");
        EXPECT_TRUE(
            differs(probe(*picture, *rows[2], width - 4, 36), probe(*picture, *rows[0], width - 4, 36), 6))
            << "active marker";
        EXPECT_TRUE(testing_support::near(probe(*picture, *rows[0], width - 4, 36), background, 6));
        // Tiles: the active frame lies over the active tile's thumbnail edge.
        const double edgeY = tiles[0]->thumbnailSize().height / 2;
        EXPECT_TRUE(differs(probe(*picture, *tiles[2], 1, edgeY), probe(*picture, *tiles[0], 1, edgeY), 10) ||
                    differs(probe(*picture, *tiles[2], 2, edgeY), probe(*picture, *tiles[0], 2, edgeY), 10))
            << "active frame";
        EXPECT_TRUE(tiles[0]->activeFrame()->isHidden());
        EXPECT_FALSE(tiles[2]->activeFrame()->isHidden());

        for (auto& r : rows) r->prepareForReuse();
        for (auto& t : tiles) t->prepareForReuse();
        server.gate(peers::loadItemsGate(clipB)).release();
        window->removeFromSuperview();
    }
    ui::DeviceProfile::setCurrent(ui::DeviceProfile::tablet());
    ui::Screen::resetForTesting();
}

INSTANTIATE_TEST_SUITE_P(Devices, CellDrawingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Phone" : "Tablet"; });

}  // namespace

namespace {

TEST_F(ItemCellLoadingTest, TheStandInFolderScreenListsWithTheCellsAndItsVideoRowsGetTheirThumbnails)
{
    const std::string clipC = peers::Library::itemIdForPath("Movies/Clip C.mp4", false);
    const auto [screen, window, view] = showFolderScreen(
        OVItemPath::make(
            {OVItemPathSegment::segmentWithItemId(peers::Library::itemIdForPath("Movies", true), std::string("Movies"))},
            OVItemPathSegment::segmentWithItemId(clipC, std::string("Clip C.mp4"))),
        {480, 400});
    auto table = screen->tableView();
    ASSERT_TRUE(table);
    advance(0.3);  // the holder applies an answer no sooner than this
    ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(1) == 4; }));
    window->layoutIfNeeded();

    // Folders first, then the videos by name; the video of the path's item segment is active.
    auto folderRow = std::dynamic_pointer_cast<OVFolderItemTableViewCell>(table->cellForRow({1, 0}));
    ASSERT_TRUE(folderRow);
    EXPECT_EQ(folderRow->title()->text(), "Extras");
    std::vector<std::shared_ptr<OVVideoItemTableViewCell>> videos;
    for (int64_t row = 1; row < 4; ++row) {
        auto cell = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(table->cellForRow({1, row}));
        ASSERT_TRUE(cell) << row;
        videos.push_back(cell);
    }
    EXPECT_EQ(videos[0]->displayNameLabel()->text(), "Clip A.mp4");
    EXPECT_FALSE(videos[0]->active());
    EXPECT_TRUE(videos[2]->active());
    EXPECT_EQ(table->rectForRow({1, 1}).size.height, OVBrowseController::kItemCellHeight);
    EXPECT_EQ(table->rectForRow({1, 0}).size.height, OVBrowseController::kFolderCellHeight);

    // The thumbnails arrive and replace the placeholder (the rows are read afresh: a reload may
    // hand them to other cells meanwhile).
    auto shownRows = [&] {
        window->layoutIfNeeded();
        std::vector<std::shared_ptr<OVVideoItemTableViewCell>> cells;
        for (int64_t row = 1; row < 4; ++row)
            if (auto cell = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(table->cellForRow({1, row})))
                cells.push_back(cell);
        return cells;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            auto cells = shownRows();
            for (auto& cell : cells)
                if (!cell->item() ||
                    !OVItemCellThumbnail::imageOfItem(cell->item().get(), kOVPropertyScaledDownSnapshotForList))
                    return false;
            return cells.size() == 3;
        },
        30)) << [&] {
            std::string out = "loadItems calls " + std::to_string(callsOf("loadItems"));
            for (auto& cell : shownRows())
                out += "; " + (cell->item() ? cell->item()->displayName() : std::string("no item")) +
                       (cell->item() && cell->item()->mediaInfo() ? " info" : " -") +
                       (cell->callHandle() ? " loading" : "") + " size " +
                       std::to_string(cell->thumbnailSize().width) + " styled " +
                       std::to_string(ui::style::Styler::defaultStyler().isStyled(*cell));
            return out;
        }();
    settle(0.2);
    advance(0.5);
    for (auto& cell : shownRows()) {
        EXPECT_NE(cell->thumbnailImageView()->image(), OVVideoItemTableViewCell::placeholderImage());
        EXPECT_TRUE(cell->isUserInteractionEnabled());
    }
    window->layoutIfNeeded();
    ui::Renderer::writePng(*window, renderPath("stand-in-folder.png"), 2);
    view->removeFromSuperview();
}

// A video row's swipe buttons take their colours from the stylesheet, by each button's class: More in the
// plain grey, Download in the accent, their titles white. A restyle (the server's stylesheet reloaded) keeps
// them for a row opened after it; one with another grey and another accent paints them in those.
TEST_F(ItemCellLoadingTest, TheVideoRowsSwipeButtonsTakeTheirColoursFromTheStylesheetAcrossARestyle)
{
    browse_test::ServerStyleSheets styleSheets{server};
    const auto [screen, window, view] = showFolderScreen(
        OVItemPath::make(
            {OVItemPathSegment::segmentWithItemId(peers::Library::itemIdForPath("Movies", true), std::string("Movies"))},
            nullptr),
        {480, 400});
    window->setBackgroundColor(gfx::Color(0.11, 0.11, 0.12, 1));
    auto table = screen->tableView();
    ASSERT_TRUE(table);
    advance(0.3);  // the holder applies an answer no sooner than this
    ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(1) == 4; }));
    window->layoutIfNeeded();
    // The first video's row, opened or closed.
    auto setOpen = [&](bool open) {
        window->layoutIfNeeded();
        auto row = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(table->cellForRow({1, 1}));
        ASSERT_TRUE(row);
        row->scrollView()->setContentOffset({open ? row->utilityWidth() : 0, 0});
        advance(1);
        window->layoutIfNeeded();
    };
    auto expectColours = [&](uint32_t more, uint32_t download) {
        ASSERT_NO_FATAL_FAILURE(setOpen(true));
        auto row = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(table->cellForRow({1, 1}));
        ASSERT_TRUE(row);
        std::vector<std::pair<std::string, uint32_t>> wanted = {{"More", more}, {"Download", download}};
        for (const auto& [title, hex] : wanted) {
            std::shared_ptr<OVSwipeableTableViewCellButton> button;
            for (const auto& v : row->utilityViews())
                if (auto b = std::dynamic_pointer_cast<OVSwipeableTableViewCellButton>(v);
                    b && b->titleForState(ui::Control::StateNormal) == title)
                    button = b;
            ASSERT_TRUE(button && button->window()) << title;
            const gfx::Color colour(((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, 1);
            EXPECT_TRUE(testing_support::pixelNear(browse_test::swipeButtonBlock(*window, *button), pixelOf(colour), 2))
                << title;
            EXPECT_EQ(button->titleColorForState(ui::Control::StateNormal), gfx::Color(1, 1, 1, 1)) << title;
        }
    };
    ASSERT_NO_FATAL_FAILURE(expectColours(0x8e8e93, 0x2f9be3));
    ui::Renderer::writePng(*window, renderPath("folder-row-swiped.png"), 1);

    // The row closed, the server's stylesheet (the bundle's own) reloaded, the row opened again.
    ASSERT_NO_FATAL_FAILURE(setOpen(false));
    ASSERT_NO_FATAL_FAILURE(styleSheets.restyle(browse_test::ServerStyleSheets::builtIn()));
    ASSERT_NO_FATAL_FAILURE(expectColours(0x8e8e93, 0x2f9be3));

    // Another grey and another accent.
    ASSERT_NO_FATAL_FAILURE(setOpen(false));
    ASSERT_NO_FATAL_FAILURE(styleSheets.restyle(browse_test::ServerStyleSheets::recoloured(
        browse_test::ServerStyleSheets::builtIn(), {{"#8e8e93", "#606068"}, {"$accent = #2f9be3", "$accent = #f0a020"}})));
    ASSERT_NO_FATAL_FAILURE(expectColours(0x606068, 0xf0a020));
    ui::Renderer::writePng(*window, renderPath("folder-row-swiped-recoloured.png"), 1);
    view->removeFromSuperview();
}

}  // namespace

namespace {

TEST_F(ItemCellLoadingTest, AFastScrollThroughFiveHundredVideosLoadsOnlyTheRowsShownAtRest)
{
    const std::string many = testing_support::testHome() + "/library/Many";
    std::filesystem::create_directories(many);
    for (int i = 0; i < 500; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/Clip %03d.mp4", i);
        std::ofstream(many + name) << "bytes " << i;
    }
    const auto [screen, window, view] = showFolderScreen(
        OVItemPath::make(
            {OVItemPathSegment::segmentWithItemId(peers::Library::itemIdForPath("Many", true), std::string("Many"))}),
        {480, 720});
    auto table = screen->tableView();
    advance(0.3);
    ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(1) == 500; }, 30));

    // The rows on screen, read afresh, and whether each has its thumbnail.
    auto visibleRows = [&] {
        window->layoutIfNeeded();
        std::vector<std::shared_ptr<OVVideoItemTableViewCell>> rows;
        for (auto& cell : table->visibleCells())
            if (auto row = std::dynamic_pointer_cast<OVVideoItemTableViewCell>(cell)) rows.push_back(row);
        return rows;
    };
    auto allThumbnailed = [&] {
        auto rows = visibleRows();
        for (auto& row : rows)
            if (!row->item() ||
                !OVItemCellThumbnail::imageOfItem(row->item().get(), kOVPropertyScaledDownSnapshotForList))
                return false;
        return !rows.empty();
    };
    ASSERT_TRUE(waitFor(allThumbnailed, 30));
    const size_t shownAtTop = visibleRows().size();
    EXPECT_GE(shownAtTop, 10u);
    settle(0.2);
    const size_t before = callsOf("loadItems");

    // A fling to the end and back up to the middle while the finger keeps the loop in tracking
    // mode: every row passes the screen faster than the 0.1 s delay, and rows that went off
    // screen wait in the table's pool until it needs them again.
    fnd::RunLoop::main().pushMode(fnd::kTrackingRunLoopMode, this);
    const double end = table->contentSize().height - table->bounds().size.height;
    const double middle = 250 * OVBrowseController::kItemCellHeight;
    for (double y = 0; y <= end; y += 360) {
        table->setContentOffset({0, y});
        window->layoutIfNeeded();
        pump();
    }
    for (double y = end; y >= middle; y -= 360) {
        table->setContentOffset({0, y});
        window->layoutIfNeeded();
        pump();
    }
    table->setContentOffset({0, middle});
    window->layoutIfNeeded();
    EXPECT_EQ(callsOf("loadItems"), before) << "nothing loads while the rows fly past";
    fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, this);

    // At rest in the middle: the rows shown there load theirs, and only those.
    advance(0.5);
    ASSERT_TRUE(waitFor(allThumbnailed, 30));
    const size_t shownInTheMiddle = visibleRows().size();
    settle(0.5);
    advance(0.5);
    settle(0.3);
    // Two passes per row: the media info, then the images.
    EXPECT_LE(callsOf("loadItems") - before, 2 * shownInTheMiddle);
    EXPECT_GE(callsOf("loadItems") - before, 2 * (shownInTheMiddle - 2));
    EXPECT_EQ(callsOf("cancelItemLoad"), 0u);
    view->removeFromSuperview();
}

}  // namespace
