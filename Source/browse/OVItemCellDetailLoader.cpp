/*
 * Completes the item a cell shows in two asynchronous stages. itemChanged schedules loadDetails,
 * whose callback starts processThumbnail; that makes the picture in the background, then returns
 * to the main thread to store it in the item and tell the host. Blocks carry a raw pointer to the
 * loader, which is valid only while the cell that contains it lives, so they use it only with the
 * cell at hand. Results count only if the host still shows the item they were started for. The
 * first stage can be cancelled; a thumbnail run goes to its end and its result is dropped.
 */
#include "Source/browse/OVItemCellDetailLoader.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Screen.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVImageAdditions.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVItemDetailsLoadHandle.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/media/Orvane_OVItem.h"

namespace {

// Missing media info, a missing property and a value that is no string all give nullopt, which
// callers take as "no thumbnail to make".
std::optional<std::string> snapshotHashOf(const Orvane_OVItem& item)
{
    if (!item.mediaInfo()) return std::nullopt;
    const OVValue* hash = item.mediaInfo()->property(kOVPropertySnapshotHash);
    if (!hash || !hash->isString()) return std::nullopt;
    return std::string(hash->asString());
}

}  // namespace

// Gives nullptr for a null item and for a key not filled yet, so a cell can ask before any run has
// finished.
std::shared_ptr<const gfx::Image> OVItemCellThumbnail::imageOfItem(const Orvane_OVItem* item, const std::string& key)
{
    if (!item) return nullptr;
    const OVValue* value = ovValueForKey(&item->transientProperties(), key);
    auto thumbnail = value ? value->objectAs<OVItemCellThumbnail>() : nullptr;
    return thumbnail ? thumbnail->image() : nullptr;
}

// Only references are kept here: the loader is built while its cell is still under construction,
// when no shared pointer owns the cell yet. Weak and shared pointers are taken from it later, on
// use.
OVItemCellDetailLoader::OVItemCellDetailLoader(fnd::Object& cell, OVItemCellDetailHost& host, std::string key)
    : cell_(cell), host_(host), key_(std::move(key))
{
    // Removed in the destructor, on the main thread where the notice is posted: the block never
    // outlives the loader.
    observation_ = fnd::NotificationCenter::defaultCenter().observe(
        OVThumbnailCacheDidReplaceThumbnailNotification, nullptr,
        [this](const fnd::Notification& notification) { didReplaceThumbnail(notification); });
}

OVItemCellDetailLoader::~OVItemCellDetailLoader()
{
    fnd::NotificationCenter::defaultCenter().remove(observation_);
}

std::weak_ptr<fnd::Object> OVItemCellDetailLoader::weakCell() const { return cell_.weak_from_this(); }

void OVItemCellDetailLoader::itemChanged()
{
    auto item = host_.detailItem();
    if (!item) return;
    const bool tracking = fnd::RunLoop::main().currentMode() == fnd::kTrackingRunLoopMode;
    bool needed = !item->mediaInfo();
    // The key belongs to the cell kind, so an item that already has the list's picture still needs
    // a run for the grid's. With media info but no snapshot hash there is nothing to load.
    if (!needed && snapshotHashOf(*item)) needed = !ovValueForKey(&item->transientProperties(), key_);
    if (!needed) return;
    auto cell = cell_.shared_from_this();
    OVItemCellDetailLoader* self = this;
    // The scheduled block must not keep the cell alive by itself; it touches the loader only if
    // the cell still exists.
    std::weak_ptr<fnd::Object> weak = cell;
    fnd::performAfterDelay(
        cell, kLoadDetailsAction, std::monostate{}, tracking ? kTrackingDelay : 0.0,
        [weak, self] {
            if (weak.lock()) self->loadDetails();
        },
        {fnd::kDefaultRunLoopMode, fnd::kTrackingRunLoopMode});
}

void OVItemCellDetailLoader::loadDetails()
{
    auto item = host_.detailItem();
    if (!item) return;
    auto cell = cell_.shared_from_this();
    OVItemCellDetailLoader* self = this;
    // The block holds the item and the cell; it may run before loadDetailsWithCallback returns.
    auto handle = item->loadDetailsWithCallback([item, cell, self] {
        // This return must stay ahead of the reset: when the cell has moved on, callHandle_ may
        // already belong to the new item's load.
        if (self->host_.detailItem() != item) return;
        self->callHandle_.reset();
        // The host is told here only when no thumbnail run started; otherwise the run tells it at
        // its end, so a load does not report twice.
        if (!self->processThumbnail()) self->host_.detailsLoaded();
    });
    callHandle_ = handle;
}

bool OVItemCellDetailLoader::processThumbnail()
{
    auto item = host_.detailItem();
    if (!item) return false;
    // Size, radius and screen scale are read here on the main thread and copied into the run,
    // which does not ask the host.
    const gfx::Size size = host_.scaledDownThumbnailSize();
    const double radius = host_.scaledDownThumbnailCornerRadius();
    auto hash = snapshotHashOf(*item);
    if (!hash) return false;
    const double scale = ui::Screen::main().scale();
    std::weak_ptr<fnd::Object> weak = weakCell();
    OVItemCellDetailLoader* self = this;
    // The cache's keys are read here, where the item changes: the run never reads the item itself.
    auto keys = OVThumbnailCache::ItemKeys::of(*item);
    ovPerformBlockInBackground([item, keys = std::move(keys), hash = *hash, size, radius, scale, weak, self] {
        std::shared_ptr<const gfx::Image> image;
        // A failure while making the picture is caught here so that the main thread block below
        // still runs and the host learns that the load ended.
        try {
            image = makeThumbnail(item, keys, hash, size, radius, scale);
        } catch (const std::exception& e) {
            fnd::Console::log(std::string("Thumbnail run failed: ") + e.what());
        }
        ovPerformBlockOnMainThread(
            [item, image, weak, self] {
                // A cell that was reused meanwhile drops the result; the cache keeps it.
                auto cell = weak.lock();
                if (!cell || self->host_.detailItem() != item) return;
                // Without an image the key stays unset, so itemChanged will find it missing and
                // try again the next time the item is shown.
                if (image)
                    item->transientProperties()[self->key_] =
                        OVValue::object(std::make_shared<OVItemCellThumbnail>(image));
                self->host_.detailsLoaded();
            },
            true, false);
    });
    // True means that the run was handed to the background, not that there is a picture.
    return true;
}

std::shared_ptr<const gfx::Image> OVItemCellDetailLoader::renderThumbnail(
    const std::shared_ptr<const gfx::Image>& snapshot, gfx::Size size, double scale, double radius,
    std::optional<std::vector<uint8_t>>* jpeg)
{
    // A null return leaves `jpeg` untouched, so the caller has nothing to store.
    auto scaled = snapshot ? ovImageByScalingProportionallyToSize(snapshot, size, scale, true, false) : nullptr;
    if (!scaled) return nullptr;
    // The cache keeps the picture before its corners are rounded.
    if (jpeg) *jpeg = scaled->jpegData(kJpegQuality);
    return radius != 0 ? ovImageByClipingToRoundRectWithCornerRadius(scaled, radius) : scaled;
}

std::shared_ptr<const gfx::Image> OVItemCellDetailLoader::makeThumbnail(const std::shared_ptr<Orvane_OVItem>& item,
                                                                        const OVThumbnailCache::ItemKeys& keys,
                                                                        const std::string& hash, gfx::Size size,
                                                                        double radius, double scale)
{
    // Stays null, which leaves the placeholder, when the cache entry carries no data, when the
    // size is empty as with the host's default, or when decoding or scaling fails.
    std::shared_ptr<const gfx::Image> image;
    auto cache = OVThumbnailCache::instance();
    auto entry = cache ? cache->getThumbnail(hash, keys, size) : nullptr;
    if (entry && entry->data()) {
        // Decoded within the image layer's caps; bytes that are no image leave the placeholder and
        // are not stored again.
        image = gfx::Image::decode(*entry->data(), scale);
        // Cached pictures have square corners, since JPEG cannot hold transparency, so they are
        // rounded again on each hit.
        if (radius != 0 && image) image = ovImageByClipingToRoundRectWithCornerRadius(image, radius);
    } else if (!entry && size.width > 0 && size.height > 0) {
        // Filled by renderThumbnail for the cache alone. For a cell of 80 by 60 at scale 2 the
        // item is asked for a snapshot of 160 by 120.
        std::optional<std::vector<uint8_t>> jpeg;
        // The snapshot is decoded only as large as covering the cell needs; the scaling does the rest.
        image = renderThumbnail(item->snapshotImage(gfx::Size{size.width * scale, size.height * scale}), size, scale,
                                radius, &jpeg);
        // Stored under the same hash, keys and size as the lookup above, so the next run finds it.
        // Without a cache the picture is still returned.
        if (image && jpeg && cache)
            cache->insertThumbnail(OVBuffer::bufferWithData(std::move(*jpeg), "image/jpeg"), hash, keys, size);
    }
    return image;
}

void OVItemCellDetailLoader::didReplaceThumbnail(const fnd::Notification& notification)
{
    const fnd::Value* hashValue = notification.userInfo.isDictionary()
                                      ? notification.userInfo.find(OVThumbnailCacheUserInfoHashKey)
                                      : nullptr;
    if (!hashValue || !hashValue->isString()) return;
    std::string hash(hashValue->asString());
    // Remembers the item shown when the notice came. If the cell shows another one once the block
    // runs, the notice is dropped.
    std::weak_ptr<Orvane_OVItem> shown = host_.detailItem();
    std::weak_ptr<fnd::Object> weak = weakCell();
    OVItemCellDetailLoader* self = this;
    ovPerformBlockOnMainThread([weak, self, shown, hash] {
        auto cell = weak.lock();
        auto item = shown.lock();
        if (!cell || !item || self->host_.detailItem() != item) return;
        // An item without a hash never matches. On a match the new run overwrites the picture kept
        // in the item, though one is already there.
        if (snapshotHashOf(*item) == hash) self->processThumbnail();
    });
}

void OVItemCellDetailLoader::cancelRunningLoad()
{
    if (!callHandle_) return;
    // The member is emptied before cancel is called, so anything that reaches the loader from
    // there finds no running load.
    auto handle = std::move(callHandle_);
    callHandle_.reset();
    // Read before cancelling: cancelling lets go of the running call.
    const bool fromServer = handle->loadingDetailsFromServer();
    handle->cancel();
    // The item must still be set here, which is why prepareForReuse calls this before its base
    // class; with no item the server would not be told.
    auto item = host_.detailItem();
    if (item && item->itemId() && fromServer) {
        fnd::Value arguments = fnd::Value::dictionary();
        arguments["itemId"] = *item->itemId();
        // Nobody waits for the answer, and an error is marked as handled because a failed cancel
        // changes nothing for the user.
        OVServer::callMethod(
            "cancelItemLoad", arguments, OVCallResponseBlock(),
            [](const fnd::ErrorPtr&, bool* handled) {
                if (handled) *handled = true;
            },
            kCancelCallFlags);
    }
}

// Finds the load by the same cell and action name that itemChanged scheduled it with; a load
// already started needs cancelRunningLoad.
void OVItemCellDetailLoader::cancelPendingLoad() { fnd::cancelPreviousPerforms(&cell_, kLoadDetailsAction); }
