// The handle, and the passes of Orvane_OVItem::loadDetailsWithCallback: look in the thumbnail cache first, then
// ask "loadItems" for the media info (no images), then once more for the images the cache did not have.

#include "Source/media/OVItemDetailsLoadHandle.h"

#include "Platform/Foundation/Console.h"
#include "Source/connection/OVServer.h"
#include "Source/core/OVExecution.h"
#include "Source/media/OVLoadItemRequest.h"
#include "Source/media/OVLoadItemResponse.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/media/Orvane_OVItem.h"

#include <mutex>

namespace {

// Silent, no resolution veil, throttled while the user scrolls.
constexpr int64_t kDetailsCallFlags = 7;

struct Images {
    std::optional<std::string> snapshotHash, artworkHash;
    std::shared_ptr<OVBuffer> snapshot, artwork;
};

Images imagesOf(const Orvane_OVItem& item)
{
    Images images;
    if (!item.mediaInfo()) return images;
    const auto& p = item.mediaInfo()->properties();
    if (const OVValue* v = ovValueForKey(p, kOVPropertySnapshotHash); v && v->isString()) images.snapshotHash = v->asString();
    if (const OVValue* v = ovValueForKey(p, kOVPropertyArtworkHash); v && v->isString()) images.artworkHash = v->asString();
    if (const OVValue* v = ovValueForKey(p, kOVPropertySnapshot)) images.snapshot = v->buffer();
    if (const OVValue* v = ovValueForKey(p, kOVPropertyArtwork)) images.artwork = v->buffer();
    return images;
}

}  // namespace

void OVItemDetailsLoadHandle::cancel()
{
    cancelled_ = true;
    if (callHandle_) callHandle_->cancel();
}

bool Orvane_OVItem::hasCompleteDetails() const
{
    if (local()) return true;
    if (!mediaInfo_) return false;
    Images images = imagesOf(*this);
    return (!images.snapshotHash || images.snapshot) && (!images.artworkHash || images.artwork);
}

std::shared_ptr<OVItemDetailsLoadHandle> Orvane_OVItem::loadDetailsWithCallback(std::function<void()> block)
{
    if (hasCompleteDetails()) {
        if (block) block();
        return nullptr;
    }
    auto handle = std::make_shared<OVItemDetailsLoadHandle>();
    doLoadDetailsWithCallback(std::move(block), handle);
    return handle;
}

void Orvane_OVItem::doLoadDetailsWithCallback(std::function<void()> block,
                                              const std::shared_ptr<OVItemDetailsLoadHandle>& handle)
{
    if (!itemId_) {
        fnd::Console::log("Attempting to load details on item without itemId!");
        return;
    }
    auto request = OVLoadItemRequest::requestWithItemId(*itemId_);
    request->setItemDetailsLoadPolicy(1);
    request->setLoadImages(mediaInfo_ != nullptr);
    auto self = std::static_pointer_cast<Orvane_OVItem>(shared_from_this());
    auto images = std::make_shared<Images>(imagesOf(*this));
    const bool hasMediaInfo = mediaInfo_ != nullptr;
    // Read here: the item may change on this thread (a late answer of a cancelled load) while the cache is read.
    auto keys = OVThumbnailCache::ItemKeys::of(*this);

    ovPerformBlockInBackground([self, images, hasMediaInfo, keys = std::move(keys), block = std::move(block), handle,
                                request]() mutable {
        auto services = Orvane_OVItem::services();
        if (hasMediaInfo && services.prefetchSettings) {
            // The settings read the item itself (its media info and identifiers), which the late answer of another
            // load of the same item replaces on the main thread: both hold the item's lock.
            std::lock_guard<std::recursive_mutex> lock(self->synchronizedMutex());
            services.prefetchSettings(*self);
        }
        auto cache = OVThumbnailCache::instance();
        if (cache && images->snapshotHash && !images->snapshot)
            images->snapshot = cache->getThumbnail(*images->snapshotHash, keys, OVThumbnailCache::kFullSize);
        if (cache && images->artworkHash && !images->artwork)
            images->artwork = cache->getThumbnail(*images->artworkHash, keys, OVThumbnailCache::kFullSize);

        ovPerformBlockOnMainThread(
            [self, images, block = std::move(block), handle, request]() mutable {
                if (handle->cancelled()) return;
                if ((images->snapshot || images->artwork) && self->mediaInfo_) {
                    auto copy = self->mediaInfo_->properties() ? std::make_shared<OVDictionary>(*self->mediaInfo_->properties())
                                                               : std::make_shared<OVDictionary>();
                    if (images->snapshot) (*copy)[kOVPropertySnapshot] = OVValue(images->snapshot);
                    if (images->artwork) (*copy)[kOVPropertyArtwork] = OVValue(images->artwork);
                    self->mediaInfo_->setProperties(std::move(copy));
                }
                if (self->mediaInfo_ && (!images->snapshotHash || images->snapshot) &&
                    (!images->artworkHash || images->artwork)) {
                    if (block) block();
                    return;
                }
                if (handle->cancelled()) return;

                auto response = [self, block, handle, request](const std::shared_ptr<OVCallResponse>& answer) {
                    handle->setCallHandle(nullptr);
                    fnd::Value result = answer ? answer->data() : fnd::Value();
                    ovPerformBlockInBackground([self, block, handle, request, result = std::move(result)] {
                        auto responses = OVLoadItemResponse::deJSONize(result, request);
                        auto last = responses.empty() ? nullptr : responses.back();
                        ovPerformBlockOnMainThread(
                            [self, block, handle, request, last] {
                                // An answer without the item keeps what the item has and ends the load: taking
                                // it would clear the item, and another pass would ask again without end.
                                if (!last || !last->item()) {
                                    fnd::Console::log("loadItems gave no item for '" + self->itemId_.value_or("") +
                                                      "'; details loading ends");
                                    return;
                                }
                                {
                                    // Not while another load of the item reads it for its settings.
                                    std::lock_guard<std::recursive_mutex> lock(self->synchronizedMutex());
                                    self->setProperties(last->item()->properties());
                                    self->setMediaInfo(last->item()->mediaInfo());
                                }
                                if (handle->cancelled()) return;
                                // The next pass asks for images; an item the server gives no media info has
                                // none to ask for, so the load ends with what there is.
                                if (!request->loadImages() && self->mediaInfo_) {
                                    self->doLoadDetailsWithCallback(block, handle);
                                    return;
                                }
                                if (block) block();
                            },
                            true, false);
                    });
                };
                auto error = [handle](const fnd::ErrorPtr&, bool* handled) {
                    handle->setCallHandle(nullptr);
                    if (handled) *handled = true;
                };
                auto cancel = [handle](bool) { handle->setCallHandle(nullptr); };
                handle->setCallHandle(OVServer::callMethod("loadItems", OVLoadItemRequest::JSONize({request}),
                                                           response, error, cancel, kDetailsCallFlags));
            },
            true, false);
    });
}
