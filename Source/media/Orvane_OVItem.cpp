/*
 * Implements a media item made of identifiers, a class, properties and optional media info, along
 * with its JSON form and the sizes, snapshot image and overview text derived from it. Listed items
 * are linked into one process-wide list under a mutex, and a single observer walks that list so
 * that each item can take over a newly cached image. Items read from JSON start outside the list
 * and join it once whole, if the caller asks. Hooks set through setServices can override the pixel
 * aspect ratio and choose the audio stream.
 */
#include "Source/media/Orvane_OVItem.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <type_traits>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/ImageReducedDecode.h"
#include "Platform/UI/Screen.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVFontAdditions.h"
#include "Source/core/OVImageAdditions.h"
#include "Source/core/OVStringAdditions.h"
#include "Source/media/OVJSONization.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"

namespace {

// Every live item hears thumbnail replacements. One observer serves them all, so that making and dropping the
// items of a large folder costs no work in the notification centre; it is there while any item lives. The live
// items form a list through the items themselves, so joining and leaving allocate nothing.
struct LiveItems {
    // Guards the fields below as well as the links and the listed_ flag of the items themselves.
    std::mutex mutex;
    Orvane_OVItem* first = nullptr;
    size_t count = 0;
    fnd::NotificationCenter::Token token = 0;
};

LiveItems& liveItems()
{
    // Allocated once and never freed, so that items destroyed while the program exits still find
    // the mutex and the list.
    static auto* live = new LiveItems;
    return *live;
}

std::mutex gServicesMutex;
OVItemServices gServices;

// The small allocations of a large folder's items, once let go of, would stay in the C library's free lists (and
// resident) for good: after that many items have gone, the heap is trimmed on the main loop's next turn, once the
// work letting go of them has ended.
constexpr size_t kTrimAfterItems = 10000;
// Atomic because an item may be destroyed on any thread.
std::atomic<size_t> gFreedSinceTrim{0};
std::atomic<bool> gTrimPending{false};

void noteItemFreed()
{
    // fetch_add returns the count before this item, so with the + 1 the 10000th freed item is the
    // first to get past this line. Relaxed order is enough, as no other data depends on the
    // counter.
    if (gFreedSinceTrim.fetch_add(1, std::memory_order_relaxed) + 1 < kTrimAfterItems) return;
    // Folders let go of their items on the main thread; a count reached elsewhere waits for the next one there.
    if (!fnd::RunLoop::isMainThread() || gTrimPending.exchange(true)) return;
    // The next count may queue another trim once this one has run or been dropped with the loop's blocks.
    struct Pending {
        ~Pending() { gTrimPending = false; }
    };
    // The block holds Pending through a shared pointer, so copies of the block share it and the
    // flag clears when the last copy goes.
    fnd::RunLoop::main().perform(
        [pending = std::make_shared<Pending>()] {
            // Items freed while the trim was waiting are covered by it, so the count starts over
            // from here.
            gFreedSinceTrim = 0;
#ifdef __GLIBC__
            malloc_trim(0);
#endif
        },
        {fnd::kDefaultRunLoopMode, fnd::kTrackingRunLoopMode});
}

// Stands before each division by a ratio: a missing fraction, or one with a zero or negative part,
// counts as no ratio.
bool positive(const std::shared_ptr<OVFraction>& f) { return f && f->numerator() > 0 && f->denominator() > 0; }

std::shared_ptr<OVFraction> streamRatio(const OVMediaInfoStream* stream)
{
    const OVValue* v = stream ? stream->property(kOVPropertyPixelAspectRatio) : nullptr;
    return v ? v->fraction() : nullptr;
}

std::optional<fnd::Text> textProperty(const OVDictionary* d, const char* key)
{
    const OVValue* v = ovValueForKey(d, key);
    return v && v->isString() ? std::optional<fnd::Text>(v->asString()) : std::nullopt;
}

}  // namespace

// The lock is held for the whole walk, so an item being destroyed on another thread waits in its
// destructor and cannot vanish between two steps. In return, nothing that didReplaceThumbnail
// calls may create a listed item or destroy any item on this thread, because the mutex is not
// recursive.
void Orvane_OVItem::deliverReplacement(const fnd::Notification& notification)
{
    auto& live = liveItems();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (Orvane_OVItem* item = live.first; item; item = item->nextLive_) item->didReplaceThumbnail(notification);
}

Orvane_OVItem::Orvane_OVItem() { joinLiveItems(); }

// Such an item hears of no replacement until joinLiveItems is called on it.
Orvane_OVItem::Orvane_OVItem(Unlisted) {}

void Orvane_OVItem::joinLiveItems()
{
    auto& live = liveItems();
    std::lock_guard<std::mutex> lock(live.mutex);
    // A second call does nothing; linking an item twice would corrupt the list and the count.
    if (listed_) return;
    listed_ = true;
    // The first listed item brings the observer with it. Registering under the lock keeps the
    // count and the token in step when items are made on several threads.
    if (live.count++ == 0)
        live.token = fnd::NotificationCenter::defaultCenter().observe(OVThumbnailCacheDidReplaceThumbnailNotification,
                                                                      nullptr, deliverReplacement);
    // New items go in at the head, which takes the same time however long the list is.
    nextLive_ = live.first;
    if (live.first) live.first->previousLive_ = this;
    live.first = this;
}

size_t Orvane_OVItem::liveItemCountForTesting()
{
    auto& live = liveItems();
    std::lock_guard<std::mutex> lock(live.mutex);
    return live.count;
}

Orvane_OVItem::~Orvane_OVItem()
{
    // Counts every item, including those that never joined the list.
    noteItemFreed();
    auto& live = liveItems();
    std::lock_guard<std::mutex> lock(live.mutex);
    // An item that never joined has no links to mend and is not in the count.
    if (!listed_) return;
    // Without a predecessor the item is the head, so the list's start has to move on instead.
    if (previousLive_)
        previousLive_->nextLive_ = nextLive_;
    else
        live.first = nextLive_;
    if (nextLive_) nextLive_->previousLive_ = previousLive_;
    // The last listed item takes the observer away; the next one to join registers a new one.
    if (--live.count == 0 && live.token) {
        fnd::NotificationCenter::defaultCenter().remove(live.token);
        live.token = 0;
    }
}

void Orvane_OVItem::setServices(OVItemServices services)
{
    std::lock_guard<std::mutex> lock(gServicesMutex);
    gServices = std::move(services);
}

OVItemServices Orvane_OVItem::services()
{
    // Callers get a copy, so hooks run outside this lock and may themselves call services().
    std::lock_guard<std::mutex> lock(gServicesMutex);
    return gServices;
}

const Orvane_OVItem::Rare Orvane_OVItem::kNoRare{};
const std::optional<std::string> Orvane_OVItem::kNoText{};

void Orvane_OVItem::setItemClass(std::optional<std::string> v)
{
    // Items of these two classes point at the shared static texts and store none of their own. For
    // any other class the text is kept in the item's rare_ and itemClass_ points into it, so that
    // pointer is valid only as long as this item's own storage.
    static const std::optional<std::string> folder(kOVItemClassFolder), videoFile(kOVItemClassVideoFile);
    if (!v) {
        itemClass_ = nullptr;
    } else if (*v == *folder) {
        itemClass_ = &folder;
    } else if (*v == *videoFile) {
        itemClass_ = &videoFile;
    } else {
        setRare(&Rare::itemClass, std::move(v));
        itemClass_ = &rare_->itemClass;
    }
}

// Unlike identifierForPlaybackState, this passes over the two original identifiers.
std::optional<std::string> Orvane_OVItem::identifierForSettings() const
{
    if (mediaInfo_ && mediaInfo_->resourceHash()) return mediaInfo_->resourceHash();
    return itemId_;
}

// The first identifier present wins: an item with originalItemId "a", no originalResourceHash and
// a media info hash "h" answers "a". OVThumbnailCache stores images under this answer and
// didReplaceThumbnail compares with it, so a changed order would leave stored rows under
// identifiers that are no longer asked for.
std::optional<std::string> Orvane_OVItem::identifierForPlaybackState() const
{
    const Rare& rare = this->rare();
    if (rare.originalResourceHash) return rare.originalResourceHash;
    if (rare.originalItemId) return rare.originalItemId;
    if (mediaInfo_ && mediaInfo_->resourceHash()) return mediaInfo_->resourceHash();
    return itemId_;
}

std::string Orvane_OVItem::displayName() const
{
    const OVValue* name = ovValueForKey(properties_, kOVPropertyName);
    return name ? name->asString() : std::string();
}

fnd::Value Orvane_OVItem::JSONize() const
{
    // Every key is written, with null for what the item lacks. The transient properties, which
    // hold the scaled snapshots, are left out.
    fnd::Value v = fnd::Value::dictionary();
    v["itemId"] = ovJSONString(itemId_);
    v["originalItemId"] = ovJSONString(rare().originalItemId);
    v["originalResourceHash"] = ovJSONString(rare().originalResourceHash);
    v["itemClass"] = ovJSONString(itemClass());
    v["properties"] = properties_ ? ovJSONize(*properties_) : fnd::Value();
    v["mediaInfo"] = mediaInfo_ ? mediaInfo_->JSONize() : fnd::Value();
    return v;
}

std::shared_ptr<Orvane_OVItem> Orvane_OVItem::deJSONize(const fnd::Value& json, fnd::ErrorPtr* error, bool listed)
{
    if (!json.isDictionary()) {
        ovSetJSONError(error, "item: not a dictionary");
        return nullptr;
    }
    // Read on a background thread: the item joins the live items once it is whole.
    auto item = std::make_shared<Orvane_OVItem>(Unlisted{});
    // Read into locals because the setters below decide where these three are kept.
    std::optional<std::string> originalItemId, originalResourceHash, itemClass;
    // The chain stops at the first field that cannot be read, so the error describes that one and
    // no item is returned.
    if (!ovReadOptionalString(json, "itemId", item->itemId_, error, "item") ||
        !ovReadOptionalString(json, "originalItemId", originalItemId, error, "item") ||
        !ovReadOptionalString(json, "originalResourceHash", originalResourceHash, error, "item") ||
        !ovReadOptionalString(json, "itemClass", itemClass, error, "item") ||
        !ovReadProperties(json, "properties", item->properties_, error, "item"))
        return nullptr;
    item->setOriginalItemId(std::move(originalItemId));
    item->setOriginalResourceHash(std::move(originalResourceHash));
    item->setItemClass(std::move(itemClass));
    // Anything but a dictionary here, null included, leaves the item without media info and is not
    // logged.
    const fnd::Value& mediaInfo = json["mediaInfo"];
    if (mediaInfo.isDictionary()) {
        // An unreadable media info costs the item its details, not its place in the folder.
        fnd::ErrorPtr infoError;
        // The error is a separate one, so that the caller's is not set for an item that is
        // returned after all.
        item->mediaInfo_ = OVMediaInfo::deJSONize(mediaInfo, &infoError);
        if (!item->mediaInfo_)
            fnd::Console::log("item '" + item->itemId_.value_or("") + "': skipped unreadable media info: " +
                              (infoError ? infoError->localizedDescription() : std::string()));
    }
    // Has to come last: from here on a notification can reach the item on the main thread and
    // change its media info.
    if (listed) item->joinLiveItems();
    return item;
}

namespace {

// Reads the entries of an array in order; a mutable array's entries are let go of one by one, as they are read.
template <class Entries>
std::vector<std::shared_ptr<Orvane_OVItem>> readItems(Entries& entries, std::vector<fnd::ErrorPtr>* rejected,
                                                      bool listed)
{
    std::vector<std::shared_ptr<Orvane_OVItem>> items;
    items.reserve(entries.size());
    for (auto& entry : entries) {
        // Entries that are not dictionaries are passed over silently, while a dictionary that
        // cannot be read adds its error to the rejected list. The result can therefore be shorter
        // than the array, and positions in the two need not agree.
        if (entry.isDictionary()) {
            fnd::ErrorPtr error;
            if (auto item = Orvane_OVItem::deJSONize(entry, &error, listed))
                items.push_back(std::move(item));
            else if (rejected)
                rejected->push_back(error);
        }
        // Keeps a large answer and the items made from it from filling memory in full side by
        // side. For a const array this step is not compiled.
        if constexpr (!std::is_const_v<Entries>)
            entry = fnd::Value();
    }
    return items;
}

}  // namespace

std::vector<std::shared_ptr<Orvane_OVItem>> Orvane_OVItem::deJSONizeItems(const fnd::Value& json,
                                                                         std::vector<fnd::ErrorPtr>* rejected,
                                                                         bool listed)
{
    return readItems(json.asArray(), rejected, listed);
}

std::vector<std::shared_ptr<Orvane_OVItem>> Orvane_OVItem::deJSONizeItems(fnd::Value&& json,
                                                                         std::vector<fnd::ErrorPtr>* rejected,
                                                                         bool listed)
{
    // The caller's value is used up on both paths: json is null afterwards even when it held no
    // array.
    if (!json.isArray()) {
        json = fnd::Value();
        return {};
    }
    auto items = readItems(json.mutableArray(), rejected, listed);
    json = fnd::Value();
    return items;
}

gfx::Size Orvane_OVItem::originalPresentationSize() const
{
    auto video = mediaInfo_ ? mediaInfo_->videoStream() : nullptr;
    // A size of 0 by 0 stands for an item without a video stream; a stream that lacks one side
    // gets 0 for that side only.
    if (!video) return gfx::Size{0, 0};
    const OVValue* w = video->property(kOVPropertyWidth);
    const OVValue* h = video->property(kOVPropertyHeight);
    float width = w ? float(w->asDouble()) : 0.0f;
    float height = h ? float(h->asDouble()) : 0.0f;
    auto ratio = streamRatio(video.get());
    // The width stays and the height absorbs the pixel ratio: 720 by 576 at 16:15 gives 576 × 15 /
    // 16 = 540, so 720 by 540.
    if (positive(ratio)) height = std::roundf(height * float(ratio->denominator()) / float(ratio->numerator()));
    return gfx::Size{width, height};
}

gfx::Size Orvane_OVItem::presentationSize() const
{
    auto video = mediaInfo_ ? mediaInfo_->videoStream() : nullptr;
    if (!video) return gfx::Size{0, 0};
    auto override = services().pixelAspectRatioOverride;
    auto ratio = override ? override(*this) : nullptr;
    // Without a usable override the stream's own ratio applies.
    if (!positive(ratio)) return originalPresentationSize();
    const OVValue* w = video->property(kOVPropertyWidth);
    const OVValue* h = video->property(kOVPropertyHeight);
    float width = w ? float(w->asDouble()) : 0.0f;
    float height = h ? float(h->asDouble()) : 0.0f;
    // Starts from the stream's stored height, so the override takes the place of the stream's
    // ratio and is not applied on top of it. At 64:45, 720 by 576 becomes 720 by 405.
    height = std::roundf(height * float(ratio->denominator()) / float(ratio->numerator()));
    return gfx::Size{width, height};
}

// A minimum of 0 by 0 asks for the picture decoded at full size.
std::shared_ptr<const gfx::Image> Orvane_OVItem::snapshotImage() const { return snapshotImage(gfx::Size{0, 0}); }

namespace {

// The override's resize of a picture of w × h (ratio: the stream's own): neither step shrinks a side.
std::pair<double, double> resizedForOverride(double w, double h, const std::shared_ptr<OVFraction>& ratio,
                                             const std::shared_ptr<OVFraction>& override)
{
    // Enlarges one side per step. A 720 by 540 picture with a stream ratio of 16:15 first gets the
    // height 540 × 16 / 15 = 576; an override of 64:45 then gives the width 720 × 64 / 45 = 1024.
    // The caller must have tested the override with positive(), as it is dereferenced and divided
    // by here.
    if (positive(ratio)) {
        // Undo the stream's own ratio, then apply the override.
        if (ratio->numerator() < ratio->denominator())
            w = float(w * ratio->denominator() / ratio->numerator());
        else
            h = float(h * ratio->numerator() / ratio->denominator());
    }
    if (override->denominator() < override->numerator())
        w = float(w * override->numerator() / override->denominator());
    else
        h = float(h * override->denominator() / override->numerator());
    return {w, h};
}

}  // namespace

std::shared_ptr<const gfx::Image> Orvane_OVItem::snapshotImage(gfx::Size minimumPixels) const
{
    std::shared_ptr<OVBuffer> snapshot;
    std::shared_ptr<OVFraction> ratio, override;
    // The item's fields are read on the main thread. The block writes to this function's locals by
    // reference, so it must have finished before the next statement. What it fetched is held by
    // shared pointers, so the decoding below can go on even if the item is given a new snapshot
    // meanwhile.
    ovPerformBlockOnMainThread(
        [&] {
            if (!mediaInfo_) return;
            const OVValue* v = mediaInfo_->property(kOVPropertySnapshot);
            snapshot = v ? v->buffer() : nullptr;
            ratio = streamRatio(mediaInfo_->videoStream().get());
            auto provider = services().pixelAspectRatioOverride;
            override = provider ? provider(*this) : nullptr;
        },
        true, true);
    if (!snapshot || !snapshot->data() || snapshot->data()->empty()) return nullptr;
    std::shared_ptr<const gfx::Image> image;
    if (minimumPixels.width > 0 || minimumPixels.height > 0) {
        // The resize stretches one side; the decoded picture needs only the share of the minimum before it.
        double stretchW = 1, stretchH = 1;
        if (positive(override)) {
            // A square probe turns the resize into one factor per side, since the resize scales in
            // proportion. With the ratios 16:15 and 64:45 the factors are about 1.422 and 1.067,
            // so a minimum of 1024 by 576 needs only about 720 by 540 from the decoder.
            constexpr double kProbe = 4096;
            auto [w, h] = resizedForOverride(kProbe, kProbe, ratio, override);
            stretchW = w / kProbe;
            stretchH = h / kProbe;
        }
        // Rounded up, so that the picture does not fall short of the minimum after the stretch. A
        // side with no minimum stays 0.
        image = gfx::decodeImageAtLeast(*snapshot->data(), 1.0,
                                          gfx::Size{std::ceil(minimumPixels.width / stretchW),
                                                    std::ceil(minimumPixels.height / stretchH)});
    } else {
        image = gfx::Image::decode(*snapshot->data(), 1.0);
    }
    if (!image) return nullptr;
    if (positive(override)) {
        // Works from the decoded size, which may be a reduced one; the proportions come out the
        // same.
        auto [w, h] = resizedForOverride(image->size().width, image->size().height, ratio, override);
        gfx::Size target{std::round(w), std::round(h)};
        // A picture that already has the target size is spared the scaling pass.
        if (target != image->size()) {
            auto scaled = ovImageByScalingToSize(image, target);
            if (!scaled) return nullptr;
            image = scaled;
        }
    }
    // A reduced picture keeps its share of the scale.
    return image->withScale(ui::Screen::main().scale() * image->scale(), image->orientation());
}

gfx::AttributedString Orvane_OVItem::itemOverviewAttributedStringWithFontSize(double fontSize) const
{
    const gfx::TextAttributes bold{{gfx::kFontAttributeName, gfx::Font::boldSystemFont(fontSize)}};
    const gfx::TextAttributes regular{{gfx::kFontAttributeName, gfx::Font::systemFont(fontSize)}};
    const gfx::TextAttributes time{{gfx::kFontAttributeName, ovTimeFont(gfx::Font::systemFont(fontSize))}};
    gfx::AttributedString text;
    char buffer[64];

    text.append("Size ", bold);
    const OVValue* size = ovValueForKey(properties_, kOVPropertySize);
    int64_t bytes = size ? size->asInt() : 0;
    // A missing size reads as 0 and is shown as unknown, like a negative one.
    if (bytes <= 0) {
        text.append("Unknown, ", regular);
    } else {
        // Whole units of 1048576 bytes, rounded down but at least 1: 10485760 bytes show as 10 MB,
        // and 500000 bytes as 1 MB instead of 0.
        std::snprintf(buffer, sizeof buffer, "%i MB, ", int(std::max<int64_t>(1, bytes / 1048576)));
        text.append(buffer, regular);
    }

    text.append("Duration ", bold);
    const OVValue* duration = mediaInfo_ ? mediaInfo_->property(kOVPropertyDuration) : nullptr;
    if (duration)
        text.append(ovStringWithDuration(float(duration->asDouble())), time);
    else
        text.append("Unknown", regular);
    text.append("\n", regular);

    // One copy of the hooks serves both the video and the audio part.
    auto services = Orvane_OVItem::services();
    auto video = mediaInfo_ ? mediaInfo_->videoStream() : nullptr;
    text.append("Video ", bold);
    if (video) {
        const OVValue* w = video->property(kOVPropertyWidth);
        const OVValue* h = video->property(kOVPropertyHeight);
        int width = w ? int(w->asInt()) : 0, height = h ? int(h->asInt()) : 0;
        // Sides that are missing or zero are left out, and the description follows directly.
        if (width > 0 && height > 0) {
            std::snprintf(buffer, sizeof buffer, "%i\u00d7%i, ", width, height);
            text.append(buffer, regular);
        }
        text.append(video->videoDescriptionWithBitrate(false, false).value_or(""), regular);
        // The check mark appears only when the hook is set and accepts the stream.
        if (services.canKeepStream && services.canKeepStream(*this, *video)) text.append(" \u2713", regular);
    } else {
        text.append("None", regular);
    }

    text.append("\n", regular);
    text.append("Audio ", bold);
    std::shared_ptr<OVMediaInfoStream> audio;
    // When the hook is set its answer is final: a null stream shows as "None", and the first audio
    // stream is not tried in its place.
    if (services.chosenAudioStream)
        audio = services.chosenAudioStream(*this);
    else if (mediaInfo_) {
        auto all = mediaInfo_->streamsOfType(OVMediaInfoStream::kAudio);
        if (!all.empty()) audio = all.front();
    }
    if (audio) {
        text.append(audio->audioDescriptionWithBitrate(false).value_or(""), regular);
        if (services.canKeepStream && services.canKeepStream(*this, *audio)) text.append(" \u2713", regular);
    } else {
        text.append("None", regular);
    }
    return text;
}

void Orvane_OVItem::didReplaceThumbnail(const fnd::Notification& notification)
{
    // Both images are kept in the media info's properties, so without those there is nothing to
    // update.
    if (!mediaInfo_ || !mediaInfo_->mutableProperties()) return;
    const fnd::Value& identifier = notification.userInfo[OVThumbnailCacheUserInfoItemIdentifierKey];
    const fnd::Value& hash = notification.userInfo[OVThumbnailCacheUserInfoHashKey];
    auto mine = identifierForPlaybackState();
    // Every listed item is handed every replacement, so the item first makes sure that it is the
    // one meant. An item without any identifier never matches.
    if (!identifier.isString() || !hash.isString() || !mine || identifier.asString() != *mine) return;
    auto thumbnail = OVThumbnailCache::thumbnailFromNotification(notification);
    OVDictionary& properties = *mediaInfo_->mutableProperties();
    auto stored = [&](const char* key) {
        const OVValue* v = ovValueForKey(&properties, key);
        return v ? v->buffer() : nullptr;
    };
    // The map's members move when one is added: the texts read here are used before the properties change, and
    // the stored images are looked up anew each time.
    std::optional<fnd::Text> snapshotHash = textProperty(&properties, kOVPropertySnapshotHash);
    if (snapshotHash && *snapshotHash == hash.asString()) {
        // Compares pointers, not contents: an item that already holds this very buffer keeps its
        // scaled copies.
        if (thumbnail != stored(kOVPropertySnapshot)) {
            properties[kOVPropertySnapshot] = OVValue(thumbnail);
            // Both scaled copies were made from the former snapshot and have to go, or the list
            // and the grid would keep showing it.
            transientProperties_.erase(kOVPropertyScaledDownSnapshotForList);
            transientProperties_.erase(kOVPropertyScaledDownSnapshotForGrid);
        }
        // Leaves the artwork alone when the hash was the snapshot's, even if the artwork has the
        // same hash.
        return;
    }
    std::optional<fnd::Text> artworkHash = textProperty(&properties, kOVPropertyArtworkHash);
    // Artwork has no scaled copies to drop here, so swapping the buffer is enough.
    if (artworkHash && *artworkHash == hash.asString() && thumbnail != stored(kOVPropertyArtwork))
        properties[kOVPropertyArtwork] = OVValue(thumbnail);
}

bool Orvane_OVItem::isEqualToItem(const Orvane_OVItem* other) const
{
    if (other == this) return true;
    // Two different items without an item id are not equal, though each equals itself through the
    // test above. A null pointer gives false.
    return other && itemId_ && other->itemId_ && *itemId_ == *other->itemId_;
}

std::string Orvane_OVItem::description() const
{
    return "Item id: '" + itemId_.value_or("(none)") + "'\n   class: " + itemClass().value_or("(none)") +
           "\n   properties: " + (properties_ ? ovDescription(*properties_) : std::string("(none)")) +
           "\n   mediaInfo: " + (mediaInfo_ ? mediaInfo_->description() : std::string("(none)"));
}
