/*
 * Converts a playback item to a dictionary and back, so that it can be stored and rebuilt later.
 * JSONize and deJSONize have to agree on key names and value types: a field added to one needs its
 * counterpart in the other, or it is lost on the round trip. Writing puts null for an unset text
 * or object, and reading takes null and a missing key alike, so a partial dictionary still yields
 * a usable record.
 */
#include "Source/playback/OVPlayerItem.h"

#include "Platform/Media/Asset.h"
#include "Platform/Media/PlayerItem.h"
#include "Source/media/OVItemPath.h"
#include "Source/media/OVPlaybackInitRequest.h"
#include "Source/media/Orvane_OVItem.h"

namespace {

fnd::Value textOrNull(const std::optional<std::string>& text) { return text ? fnd::Value(*text) : fnd::Value(); }

// A number or dictionary stored under a text key reads as absent, because asString runs only after
// the type check.
std::optional<std::string> textOf(const fnd::Value& dictionary, const char* key)
{
    const fnd::Value* v = dictionary.find(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->asString();
}

// Null and a missing key read the same.
const fnd::Value* member(const fnd::Value& dictionary, const char* key)
{
    const fnd::Value* v = dictionary.find(key);
    return v && !v->isNull() ? v : nullptr;
}

}  // namespace

OVPlayerItem::~OVPlayerItem() = default;

void OVPlayerItem::setAsset(std::shared_ptr<av::Asset> v) { asset_ = std::move(v); }
void OVPlayerItem::setPlayerItem(std::shared_ptr<av::PlayerItem> v) { playerItem_ = std::move(v); }

fnd::Value OVPlayerItem::JSONize(bool includeItem) const
{
    fnd::Value d = fnd::Value::dictionary();
    d["url"] = textOrNull(url_);
    d["simpleURLPatternMainContent"] = textOrNull(simpleURLPatternMainContent_);
    d["simpleURLPatternSubtitles"] = textOrNull(simpleURLPatternSubtitles_);
    // When left out, the key is missing rather than null. deJSONize then leaves item_ empty, and a
    // caller that needs the media item has to set it again.
    if (includeItem) d["item"] = item_ ? item_->JSONize() : fnd::Value();
    d["itemPath"] = itemPath_ ? itemPath_->JSONize() : fnd::Value();
    d["itemType"] = fnd::Value(static_cast<uint32_t>(itemType_));
    // Widening float to double is exact, so the narrowing cast in deJSONize restores the same
    // value: 12.5 comes back as 12.5.
    d["initialSeekTime"] = fnd::Value(static_cast<double>(initialSeekTime_));
    d["segmentLength"] = fnd::Value(segmentLength());
    d["mediaSelectionDirty"] = fnd::Value(mediaSelectionDirty_);
    d["playbackId"] = textOrNull(playbackId_);
    d["encryptionKeyPath"] = textOrNull(encryptionKeyPath_);
    d["playerError"] = textOrNull(playerError_);
    d["needPrepareSegment"] = fnd::Value(needPrepareSegment_);
    d["canMarkAsPlayed"] = fnd::Value(canMarkAsPlayed_);
    d["playbackInitRequest"] = playbackInitRequest_ ? playbackInitRequest_->JSONize() : fnd::Value();
    return d;
}

std::shared_ptr<OVPlayerItem> OVPlayerItem::deJSONize(const fnd::Value& dictionary)
{
    auto r = std::make_shared<OVPlayerItem>();
    // The result is never a null pointer: input that is not a dictionary gives a record with its
    // defaults, such as itemType 0 and no URL.
    if (!dictionary.isDictionary()) return r;
    r->url_ = textOf(dictionary, "url");
    r->simpleURLPatternMainContent_ = textOf(dictionary, "simpleURLPatternMainContent");
    r->simpleURLPatternSubtitles_ = textOf(dictionary, "simpleURLPatternSubtitles");
    r->playbackId_ = textOf(dictionary, "playbackId");
    r->encryptionKeyPath_ = textOf(dictionary, "encryptionKeyPath");
    r->playerError_ = textOf(dictionary, "playerError");
    // Anything but a dictionary gives no media item.
    if (const fnd::Value* v = member(dictionary, "item"); v && v->isDictionary()) r->item_ = Orvane_OVItem::deJSONize(*v);
    if (const fnd::Value* v = member(dictionary, "itemPath")) r->itemPath_ = OVItemPath::deJSONize(*v);
    if (const fnd::Value* v = member(dictionary, "playbackInitRequest"); v && v->isDictionary())
        r->playbackInitRequest_ = OVPlaybackInitRequest::deJSONize(*v);
    // Falls back to a numeric 0, so the conversions below need no null check: without
    // "canMarkAsPlayed", asBool is applied to 0.
    auto number = [&](const char* key) {
        const fnd::Value* v = member(dictionary, key);
        return v ? *v : fnd::Value(0);
    };
    r->itemType_ = static_cast<int32_t>(number("itemType").asInt());
    r->initialSeekTime_ = static_cast<float>(number("initialSeekTime").asDouble());
    r->setSegmentLength(number("segmentLength").asDouble());
    r->mediaSelectionDirty_ = number("mediaSelectionDirty").asBool();
    r->needPrepareSegment_ = number("needPrepareSegment").asBool();
    r->canMarkAsPlayed_ = number("canMarkAsPlayed").asBool();
    return r;
}
