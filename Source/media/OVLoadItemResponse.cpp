/*
 * Turns a loadItems result into response objects and passes the images their items carry to the
 * thumbnail cache. The deJSONize calls read with listed false, so the items stay out of the live
 * items until fileAndList has gathered their images. After that the items join, and the cache is
 * written last. A folder listing has its shape checked first, because reading a mutable result
 * empties it.
 */
#include "Source/media/OVLoadItemResponse.h"

#include "Platform/Foundation/Console.h"
#include "Source/media/OVJSONization.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"

#include <type_traits>
#include <utility>

namespace {

// Appends at most two insertions, one for the snapshot and one for the artwork, each only when
// both the buffer and a string hash are present. A null item, or one without an identifier for
// playback state, adds nothing, so callers can pass items unchecked.
void collectImages(const std::shared_ptr<Orvane_OVItem>& item, std::vector<OVThumbnailCache::Insertion>& out)
{
    if (!item || !item->mediaInfo() || !item->identifierForPlaybackState()) return;
    const auto& properties = item->mediaInfo()->properties();
    for (auto [imageKey, hashKey] : {std::pair{kOVPropertySnapshot, kOVPropertySnapshotHash},
                                     std::pair{kOVPropertyArtwork, kOVPropertyArtworkHash}}) {
        const OVValue* image = ovValueForKey(properties, imageKey);
        const OVValue* hash = ovValueForKey(properties, hashKey);
        if (image && image->buffer() && hash && hash->isString())
            out.push_back(OVThumbnailCache::Insertion{image->buffer(), hash->asString(), item});
    }
}

// A missing cache or a failed insert is logged and not reported to the caller, so an answer still
// counts as read when its images could not be filed.
void fileImages(const std::vector<OVThumbnailCache::Insertion>& insertions)
{
    if (insertions.empty()) return;
    auto cache = OVThumbnailCache::instance();
    if (!cache || !cache->insertThumbnails(insertions))
        fnd::Console::logf("could not file %zu images in the thumbnail cache", insertions.size());
}

}  // namespace

// Reads the entries of result in order. A mutable result is taken apart as it is read: each child's part of it
// is let go of once its item is made, and each entry once read.
template <class Result>
std::vector<std::shared_ptr<OVLoadItemResponse>> OVLoadItemResponse::readAll(Result& result, bool listed)
{
    // Result deduces to const fnd::Value from the copying overload and to fnd::Value from the
    // consuming one. One body serves both, and the constexpr branches keep the mutating calls out
    // of the const case.
    constexpr bool kTaken = !std::is_const_v<Result>;
    std::vector<std::shared_ptr<OVLoadItemResponse>> responses;
    if (!result.isArray()) return responses;
    auto& entries = [&]() -> auto& {
        if constexpr (kTaken)
            return result.mutableArray();
        else
            return result.asArray();
    }();
    responses.reserve(entries.size());
    for (auto& entry : entries) {
        auto response = std::make_shared<OVLoadItemResponse>();
        if (entry.isDictionary()) {
            // as_const selects the read-only lookup; the mutable operator[] is the one JSONize
            // uses to add members to a request.
            const fnd::Value& item = std::as_const(entry)["item"];
            if (!item.isNull()) {
                fnd::ErrorPtr error;
                response->item_ = Orvane_OVItem::deJSONize(item, &error, listed);
                if (!response->item_)
                    fnd::Console::log("loadItems: unreadable item skipped: " +
                                      (error ? error->localizedDescription() : std::string()));
            }
            std::vector<fnd::ErrorPtr> rejected;
            if constexpr (kTaken) {
                auto& members = entry.mutableDictionary();
                // find does not add a missing member. An absent or null one leaves children_ at
                // nullopt, which is different from an empty list.
                if (auto children = members.find("children"); children != members.end() && !children->second.isNull())
                    response->children_ = Orvane_OVItem::deJSONizeItems(std::move(children->second), &rejected, listed);
            } else {
                if (const fnd::Value& children = entry["children"]; !children.isNull())
                    response->children_ = Orvane_OVItem::deJSONizeItems(children, &rejected, listed);
            }
            for (const auto& error : rejected)
                fnd::Console::log("loadItems: unreadable child skipped: " +
                                  (error ? error->localizedDescription() : std::string()));
            // Properties that are not a dictionary leave properties_ null, and nothing is logged
            // for them.
            if (auto properties = ovDeJSONize(std::as_const(entry)["properties"]); properties && properties->isDictionary())
                response->properties_ = std::make_shared<OVDictionary>(std::move(*properties->mutableDictionary()));
        } else {
            fnd::Console::log("loadItems: result entry is not an object");
        }
        // This drops the whole entry, so it has to follow the reading of its properties. Clearing
        // inside the loop keeps the full JSON and all the finished items from being in memory
        // together.
        if constexpr (kTaken)
            entry = fnd::Value();
        responses.push_back(std::move(response));
    }
    return responses;
}

std::vector<std::shared_ptr<OVLoadItemResponse>> OVLoadItemResponse::readResponses(const fnd::Value& result,
                                                                                    bool listed)
{
    return readAll(result, listed);
}

std::vector<std::shared_ptr<OVLoadItemResponse>> OVLoadItemResponse::readResponses(fnd::Value&& result, bool listed)
{
    auto responses = readAll(result, listed);
    // After readAll the array still holds one null per entry, and a result that was no array is
    // untouched; both are let go of here.
    result = fnd::Value();
    return responses;
}

std::vector<std::shared_ptr<OVLoadItemResponse>> OVLoadItemResponse::deJSONize(
    const fnd::Value& result, const std::shared_ptr<OVLoadItemRequest>&)
{
    // The items hear thumbnail replacements (which change their images on the main thread) only once their
    // images have been read here.
    return fileAndList(readResponses(result, false));
}

std::vector<std::shared_ptr<OVLoadItemResponse>> OVLoadItemResponse::deJSONize(
    fnd::Value&& result, const std::shared_ptr<OVLoadItemRequest>&)
{
    return fileAndList(readResponses(std::move(result), false));
}

std::vector<std::shared_ptr<OVLoadItemResponse>> OVLoadItemResponse::deJSONizeListing(
    fnd::Value&& result, const std::shared_ptr<OVLoadItemRequest>& request)
{
    // readAll would answer a non-array with an empty vector, which the caller could not tell from
    // a valid empty list.
    if (!result.isArray()) throw UnreadableAnswer("the answer is not a list of responses");
    const auto& entries = std::as_const(result).asArray();
    for (const auto& entry : entries)
        if (!entry.isDictionary()) throw UnreadableAnswer("a result entry is not an object");
    // An empty list skips this check. A first entry of {} or {"children": null} passes, while
    // {"children": 5} throws.
    if (!entries.empty()) {
        const fnd::Value& children = entries.front()["children"];
        if (!children.isNull() && !children.isArray()) throw UnreadableAnswer("the folder's children are not a list");
    }
    return deJSONize(std::move(result), request);
}

std::vector<std::shared_ptr<OVLoadItemResponse>> OVLoadItemResponse::fileAndList(
    std::vector<std::shared_ptr<OVLoadItemResponse>> responses)
{
    // One transaction for the whole answer: a folder's snapshots arrive together.
    std::vector<OVThumbnailCache::Insertion> insertions;
    for (const auto& response : responses) {
        collectImages(response->item_, insertions);
        if (response->children_)
            for (const auto& child : *response->children_) collectImages(child, insertions);
    }
    // A separate pass, so that no item of the answer is live while the images of another are still
    // being collected.
    for (const auto& response : responses) {
        if (response->item_) response->item_->joinLiveItems();
        if (response->children_)
            for (const auto& child : *response->children_) child->joinLiveItems();
    }
    fileImages(insertions);
    return responses;
}

// Runs the steps of fileAndList on a plain list of items, with one cache insertion for the whole
// batch. An empty list does nothing. The list must hold no null items: collectImages passes over
// them, but the join dereferences each one.
void OVLoadItemResponse::fileAndListItems(const std::vector<std::shared_ptr<Orvane_OVItem>>& items)
{
    std::vector<OVThumbnailCache::Insertion> insertions;
    for (const auto& item : items) collectImages(item, insertions);
    for (const auto& item : items) item->joinLiveItems();
    fileImages(insertions);
}

// Files the images of one item without joining it to the live items. The request is not consulted.
void OVLoadItemResponse::updateThumbnailCacheForItem(const std::shared_ptr<Orvane_OVItem>& item,
                                                     const std::shared_ptr<OVLoadItemRequest>&)
{
    std::vector<OVThumbnailCache::Insertion> insertions;
    collectImages(item, insertions);
    fileImages(insertions);
}
