#pragma once
// One entry of the server's file tree (a folder or a video file), or a file downloaded from it, with its
// properties and, once its details are loaded, its media info. It derives the identifiers under which its
// settings and its playback state (positions, history, played marks, cached thumbnails) are stored.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Graphics/AttributedString.h"
#include "Platform/Graphics/Geometry.h"
#include "Source/media/OVFraction.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVValue.h"

namespace gfx {
class Image;
}
class Orvane_OVItem;
class OVItemDetailsLoadHandle;

// What an item asks of the per-item settings and of the conversion rules, which are built on top of the item.
// They install these when they start; without them an item has no pixel-aspect-ratio override, its chosen audio
// stream is its first audio stream, no stream counts as one that can be kept, and nothing is fetched ahead.
struct OVItemServices {
    std::function<std::shared_ptr<OVFraction>(const Orvane_OVItem&)> pixelAspectRatioOverride;
    std::function<std::shared_ptr<OVMediaInfoStream>(const Orvane_OVItem&)> chosenAudioStream;
    std::function<bool(const Orvane_OVItem&, const OVMediaInfoStream&)> canKeepStream;
    // Fills the settings caches off the main thread before details loading continues.
    std::function<void(const Orvane_OVItem&)> prefetchSettings;
};

class Orvane_OVItem : public fnd::Object {
public:
    // An item observes thumbnail replacements (didReplaceThumbnail) for its whole life.
    Orvane_OVItem();
    // An item that a background reader still fills: it hears no thumbnail replacement (which reads its fields
    // on the main thread) until joinLiveItems(), called once it is whole and before it is handed on.
    struct Unlisted {};
    explicit Orvane_OVItem(Unlisted);
    void joinLiveItems();  // once; later calls do nothing
    static size_t liveItemCountForTesting();
    ~Orvane_OVItem() override;
    Orvane_OVItem(const Orvane_OVItem&) = delete;
    Orvane_OVItem& operator=(const Orvane_OVItem&) = delete;

    const char* className() const override { return "Orvane_OVItem"; }

    static void setServices(OVItemServices services);
    static OVItemServices services();

    const std::optional<std::string>& itemId() const { return itemId_; }
    void setItemId(std::optional<std::string> v) { itemId_ = std::move(v); }
    const std::optional<std::string>& originalItemId() const { return rare().originalItemId; }
    void setOriginalItemId(std::optional<std::string> v) { setRare(&Rare::originalItemId, std::move(v)); }
    const std::optional<std::string>& itemClass() const { return itemClass_ ? *itemClass_ : kNoText; }
    void setItemClass(std::optional<std::string> v);
    const OVDictionaryPtr& properties() const { return properties_; }
    void setProperties(OVDictionaryPtr v) { properties_ = std::move(v); }
    const std::shared_ptr<OVMediaInfo>& mediaInfo() const { return mediaInfo_; }
    void setMediaInfo(std::shared_ptr<OVMediaInfo> v) { mediaInfo_ = std::move(v); }
    // Kept in memory only (scaled snapshots of the cells).
    OVDictionary& transientProperties() { return transientProperties_; }
    const OVDictionary& transientProperties() const { return transientProperties_; }
    void setTransientProperties(OVDictionary v) { transientProperties_ = std::move(v); }
    // The local file of a downloaded item; none for a server item.
    const std::optional<std::string>& path() const { return rare().path; }
    void setPath(std::optional<std::string> v) { setRare(&Rare::path, std::move(v)); }
    const std::optional<std::string>& downloadConnectionId() const { return rare().downloadConnectionId; }
    void setDownloadConnectionId(std::optional<std::string> v) { setRare(&Rare::downloadConnectionId, std::move(v)); }
    const std::optional<std::string>& downloadUserId() const { return rare().downloadUserId; }
    void setDownloadUserId(std::optional<std::string> v) { setRare(&Rare::downloadUserId, std::move(v)); }
    const std::optional<std::string>& originalResourceHash() const { return rare().originalResourceHash; }
    void setOriginalResourceHash(std::optional<std::string> v) { setRare(&Rare::originalResourceHash, std::move(v)); }

    // The media info's resource hash, else the item id: settings follow the file's content.
    std::optional<std::string> identifierForSettings() const;
    // The first present of originalResourceHash, originalItemId, the media info's resource hash, itemId: a
    // converted copy shares positions, history, played marks and thumbnails with its source.
    std::optional<std::string> identifierForPlaybackState() const;
    std::string displayName() const;  // the "Name" property ("" without one)
    bool local() const { return rare().path.has_value(); }

    // Drops the in-memory scaled snapshots.
    void conserveMemory() { transientProperties_.clear(); }

    // The picture size of the video stream: "Width" by "Height", the height corrected by the stream's
    // "PixelAspectRatio" (roundf of height * den / num in single precision); zero by zero without a video stream.
    // presentationSize prefers the item's pixel-aspect-ratio override. A ratio whose numerator or denominator is
    // not positive is not applied.
    gfx::Size originalPresentationSize() const;
    gfx::Size presentationSize() const;

    // The "Snapshot" buffer decoded at scale 1, resized for the pixel-aspect-ratio override, and re-made at the
    // main screen's scale; nullptr without bytes or for bytes that are no image. Any thread: the buffer and the
    // ratio are read on the main thread.
    std::shared_ptr<const gfx::Image> snapshotImage() const;
    // The same picture for a use that needs no more than `minimumPixels` of it (each side, after the override's
    // resize): a JPEG is decoded reduced, to the smallest size at or above that; its size in points is the
    // whole picture's, its scale falls with its pixels. {0, 0}: the whole picture, as above.
    std::shared_ptr<const gfx::Image> snapshotImage(gfx::Size minimumPixels) const;

    // "Size ... Duration ...\nVideo ...\nAudio ..." with bold labels, regular values and the time font for the
    // duration.
    gfx::AttributedString itemOverviewAttributedStringWithFontSize(double fontSize) const;

    // A thumbnail-cache replacement: takes the new snapshot (dropping the scaled-down copies) or artwork when the
    // notice names this item's playback-state identifier and the media info's hash for it. Main thread.
    void didReplaceThumbnail(const fnd::Notification& notification);

    // Loads the missing media info and images (thumbnail cache first, then "loadItems"). Main thread. For a
    // complete or local item the block runs before this returns and there is no handle; otherwise the block
    // runs at most once, on the main thread, when the details are complete.
    std::shared_ptr<OVItemDetailsLoadHandle> loadDetailsWithCallback(std::function<void()> block);
    // One pass of that load.
    void doLoadDetailsWithCallback(std::function<void()> block, const std::shared_ptr<OVItemDetailsLoadHandle>& handle);
    // Media info present, and each image either without a hash or present; a local item always.
    bool hasCompleteDetails() const;

    // {"itemId", "originalItemId", "originalResourceHash", "itemClass": text or null; "properties": JSON form or
    // null; "mediaInfo": the media info's form or null}. The local path, download ids and transient properties
    // are not part of it.
    fnd::Value JSONize() const;
    // nullptr (with *error) for a value that is not a dictionary or whose own members are of the wrong kind. A
    // "mediaInfo" that is null, not a dictionary or unreadable (logged) gives none; the item stays. With
    // `listed` false the item is not yet among the live items: the reader calls joinLiveItems() once it no
    // longer touches the item on its thread.
    static std::shared_ptr<Orvane_OVItem> deJSONize(const fnd::Value& json, fnd::ErrorPtr* error = nullptr,
                                                    bool listed = true);
    // The items of a JSON array in order; entries that give no item are skipped (those that were malformed
    // dictionaries are reported in *rejected).
    static std::vector<std::shared_ptr<Orvane_OVItem>> deJSONizeItems(const fnd::Value& json,
                                                                     std::vector<fnd::ErrorPtr>* rejected = nullptr,
                                                                     bool listed = true);
    // The same, letting go of each entry of json as soon as its item is made: a large answer's tree is not held
    // whole next to all of its items. json is left null.
    static std::vector<std::shared_ptr<Orvane_OVItem>> deJSONizeItems(fnd::Value&& json,
                                                                     std::vector<fnd::ErrorPtr>* rejected = nullptr,
                                                                     bool listed = true);

    // The same object, or both item ids present and equal.
    bool isEqualToItem(const Orvane_OVItem* other) const;

    std::string description() const;

private:
    static void deliverReplacement(const fnd::Notification& notification);
    Orvane_OVItem* previousLive_ = nullptr;  // the live items' list (see the constructor)
    Orvane_OVItem* nextLive_ = nullptr;
    bool listed_ = false;  // under the list's lock

    std::optional<std::string> itemId_;
    // The folder and video file classes, which nearly every item has, are one text each that all their items
    // point to; any other class is the item's own, in rare_. nullptr: no class.
    const std::optional<std::string>* itemClass_ = nullptr;
    static const std::optional<std::string> kNoText;
    OVDictionaryPtr properties_;
    std::shared_ptr<OVMediaInfo> mediaInfo_;
    OVDictionary transientProperties_;
    // What only converted copies and downloaded files have, behind one pointer: a folder of server items (the
    // many) carries none of it.
    struct Rare {
        std::optional<std::string> originalItemId;
        std::optional<std::string> originalResourceHash;
        std::optional<std::string> path;
        std::optional<std::string> downloadConnectionId;
        std::optional<std::string> downloadUserId;
        std::optional<std::string> itemClass;  // one of no common class
    };
    static const Rare kNoRare;
    const Rare& rare() const { return rare_ ? *rare_ : kNoRare; }
    void setRare(std::optional<std::string> Rare::*field, std::optional<std::string> v)
    {
        if (!v && !rare_) return;
        if (!rare_) rare_ = std::make_unique<Rare>();
        (*rare_).*field = std::move(v);
    }
    std::unique_ptr<Rare> rare_;
};
