#pragma once
// What the list and grid detail cells share: an item's details are completed only while a cell
// shows it, and a cell-sized thumbnail is made from its snapshot on the shared background queue.
//
// - A new item that lacks its media info, or its thumbnail of this cell kind, schedules a load
//   (at once, or 0.1 s later while the user scrolls; in both loop modes).
// - The thumbnail comes from the thumbnail cache under (hash, item, size), else the snapshot is
//   scaled to fill the size, stored in the cache as JPEG at 0.95, and its corners are rounded.
//   The finished image is kept in the item's transient properties under the cell kind's key.
// - Reuse cancels the pending load and the running one; a "loadItems" call still running is also
//   stopped on the server with "cancelItemLoad".
// - Every result is checked against the item the cell shows now, by object identity.
// Main thread, except the thumbnail run.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/Geometry.h"
#include "Source/media/OVThumbnailCache.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gfx {
class Image;
}
class Orvane_OVItem;
class OVItemDetailsLoadHandle;

// A finished thumbnail as the item's transient properties keep it.
class OVItemCellThumbnail : public fnd::Object {
public:
    explicit OVItemCellThumbnail(std::shared_ptr<const gfx::Image> image) : image_(std::move(image)) {}
    const char* className() const override { return "OVItemCellThumbnail"; }
    const std::shared_ptr<const gfx::Image>& image() const { return image_; }

    // The image kept under the key, or nullptr.
    static std::shared_ptr<const gfx::Image> imageOfItem(const Orvane_OVItem* item, const std::string& key);

private:
    std::shared_ptr<const gfx::Image> image_;
};

// The cell side of the loader: what a detail cell answers.
class OVItemCellDetailHost {
public:
    virtual ~OVItemCellDetailHost() = default;
    virtual std::shared_ptr<Orvane_OVItem> detailItem() const = 0;
    virtual gfx::Size scaledDownThumbnailSize() const { return {0, 0}; }
    virtual double scaledDownThumbnailCornerRadius() const { return 0; }
    // A detail load or thumbnail run ended for the item the cell still shows.
    virtual void detailsLoaded() {}
};

class OVItemCellDetailLoader {
public:
    static constexpr const char* kLoadDetailsAction = "loadDetails";
    static constexpr double kTrackingDelay = 0.1;
    static constexpr double kJpegQuality = 0.95;
    // No veil, no veil while the address is resolved, throttled while the user scrolls.
    static constexpr int64_t kCancelCallFlags = 7;

    // `cell` is the host's own object (the target of the delayed load); `key` the transient
    // property of this cell kind.
    OVItemCellDetailLoader(fnd::Object& cell, OVItemCellDetailHost& host, std::string key);
    ~OVItemCellDetailLoader();
    OVItemCellDetailLoader(const OVItemCellDetailLoader&) = delete;
    OVItemCellDetailLoader& operator=(const OVItemCellDetailLoader&) = delete;

    const std::string& transientKey() const { return key_; }
    const std::shared_ptr<OVItemDetailsLoadHandle>& callHandle() const { return callHandle_; }

    // The item changed: schedules a load when one is needed.
    void itemChanged();
    void loadDetails();
    // Starts a thumbnail run when the item has a snapshot hash; true when one started.
    bool processThumbnail();
    void didReplaceThumbnail(const fnd::Notification& notification);
    // Before the cell's base lets go of the item: cancels the running load (and tells the
    // server), to be followed by cancelPendingLoad once the item is gone.
    void cancelRunningLoad();
    void cancelPendingLoad();

    // The picture steps of a run (any thread): the snapshot scaled to cover `size` at `scale`,
    // its JPEG for the cache (when `jpeg` is given) and the copy with rounded corners (radius 0:
    // the scaled picture). nullptr when the snapshot cannot be scaled.
    static std::shared_ptr<const gfx::Image> renderThumbnail(const std::shared_ptr<const gfx::Image>& snapshot,
                                                             gfx::Size size, double scale, double radius,
                                                             std::optional<std::vector<uint8_t>>* jpeg);
    // The thumbnail run itself (any thread): cache, else scale to fill and store, then round.
    // nullptr when there is no image. `scale` is the screen scale and `keys` the item's cache keys, both
    // read on the main thread; the item itself is only asked for its snapshot (read on the main thread).
    static std::shared_ptr<const gfx::Image> makeThumbnail(const std::shared_ptr<Orvane_OVItem>& item,
                                                           const OVThumbnailCache::ItemKeys& keys,
                                                           const std::string& hash, gfx::Size size, double radius,
                                                           double scale);

private:
    std::weak_ptr<fnd::Object> weakCell() const;

    fnd::Object& cell_;
    OVItemCellDetailHost& host_;
    std::string key_;
    std::shared_ptr<OVItemDetailsLoadHandle> callHandle_;
    fnd::NotificationCenter::Token observation_ = 0;
};
