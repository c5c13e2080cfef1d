#pragma once
// One entry of the result of "loadItems": the requested item, the folder's children when the server sent them,
// and the response's properties. Reading a result also files every snapshot and artwork it carries in the
// thumbnail cache.

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Source/media/OVLoadItemRequest.h"
#include "Source/media/OVValue.h"
#include "Source/media/Orvane_OVItem.h"

class OVLoadItemResponse : public fnd::Object {
public:
    const char* className() const override { return "OVLoadItemResponse"; }

    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    void setItem(std::shared_ptr<Orvane_OVItem> v) { item_ = std::move(v); }
    // nullopt when the server sent no children ("children" absent or null).
    const std::optional<std::vector<std::shared_ptr<Orvane_OVItem>>>& children() const { return children_; }
    void setChildren(std::optional<std::vector<std::shared_ptr<Orvane_OVItem>>> v) { children_ = std::move(v); }
    const OVDictionaryPtr& properties() const { return properties_; }
    void setProperties(OVDictionaryPtr v) { properties_ = std::move(v); }

    // One response per entry of the result array, in order (an entry that is not an object, or whose "item" is
    // null or unreadable, gives a response without an item); then the images of every item and child go into
    // the thumbnail cache. The request is not consulted. A result that is not an array gives no responses.
    static std::vector<std::shared_ptr<OVLoadItemResponse>> deJSONize(
        const fnd::Value& result, const std::shared_ptr<OVLoadItemRequest>& request = nullptr);
    // The same, letting go of each child's part of result as soon as its item is made (result is left null).
    static std::vector<std::shared_ptr<OVLoadItemResponse>> deJSONize(
        fnd::Value&& result, const std::shared_ptr<OVLoadItemRequest>& request = nullptr);
    // The answer to a folder's listing, read as deJSONize does, but only when every part the listing stands on can
    // be read: a result that is not a list, an entry that is not an object, or a first entry whose "children"
    // is there but not a list says nothing of the folder, and throws UnreadableAnswer (before anything is read
    // or filed). An empty list is an answer (no responses).
    struct UnreadableAnswer : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    static std::vector<std::shared_ptr<OVLoadItemResponse>> deJSONizeListing(
        fnd::Value&& result, const std::shared_ptr<OVLoadItemRequest>& request = nullptr);
    // The same, with the images not filed (the reading alone; used by deJSONize). With `listed` false the items
    // are not yet among the live items (see Orvane_OVItem::deJSONize).
    static std::vector<std::shared_ptr<OVLoadItemResponse>> readResponses(const fnd::Value& result,
                                                                          bool listed = true);
    static std::vector<std::shared_ptr<OVLoadItemResponse>> readResponses(fnd::Value&& result, bool listed = true);

    // Files the item's "Snapshot" under its "SnapshotHash" and its "Artwork" under its "ArtworkHash" as
    // full-size images; an image without its hash, or an item without media info, files nothing.
    // What reading does with items read apart from an answer (children read while the answer arrives): their
    // images go into the thumbnail cache, then they join the live items.
    static void fileAndListItems(const std::vector<std::shared_ptr<Orvane_OVItem>>& items);

    static void updateThumbnailCacheForItem(const std::shared_ptr<Orvane_OVItem>& item,
                                            const std::shared_ptr<OVLoadItemRequest>& request = nullptr);

private:
    template <class Result>
    static std::vector<std::shared_ptr<OVLoadItemResponse>> readAll(Result& result, bool listed);
    // Files the images of the responses' items in the thumbnail cache, then lists the items among the live ones.
    static std::vector<std::shared_ptr<OVLoadItemResponse>> fileAndList(
        std::vector<std::shared_ptr<OVLoadItemResponse>> responses);

    std::shared_ptr<Orvane_OVItem> item_;
    std::optional<std::vector<std::shared_ptr<Orvane_OVItem>>> children_;
    OVDictionaryPtr properties_;
};
