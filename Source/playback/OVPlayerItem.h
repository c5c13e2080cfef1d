#pragma once
// One playback item: what to play (a media item and the URL of its file or stream), how it was set
// up on the server, where to start, and the transient state the players keep about it. Its
// dictionary form keeps the cast queue across launches.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace av {
class Asset;
class PlayerItem;
}  // namespace av
class Orvane_OVItem;
class OVItemPath;
class OVPlaybackInitRequest;

class OVPlayerItem : public fnd::Object {
public:
    // The three roads of playback; 0 only in a record that holds nothing but a media item.
    enum ItemType : int32_t {
        kItemTypeNone = 0,
        kItemTypeLocalFile = 1,
        kItemTypeDirectStream = 2,  // a server-mapped file; the mapped id serves as playbackId
        kItemTypeConvertedStream = 3,
    };

    OVPlayerItem() = default;
    ~OVPlayerItem() override;
    const char* className() const override { return "OVPlayerItem"; }

    // The dictionary form; the media item only when includeItem is set. The asset and the platform
    // item are never written.
    fnd::Value JSONize(bool includeItem) const;
    // A new record from a dictionary form: null counts as absent; a missing number or flag reads 0 or NO.
    static std::shared_ptr<OVPlayerItem> deJSONize(const fnd::Value& dictionary);

    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> v) { url_ = std::move(v); }
    const std::optional<std::string>& simpleURLPatternMainContent() const { return simpleURLPatternMainContent_; }
    void setSimpleURLPatternMainContent(std::optional<std::string> v) { simpleURLPatternMainContent_ = std::move(v); }
    const std::optional<std::string>& simpleURLPatternSubtitles() const { return simpleURLPatternSubtitles_; }
    void setSimpleURLPatternSubtitles(std::optional<std::string> v) { simpleURLPatternSubtitles_ = std::move(v); }
    const std::shared_ptr<av::Asset>& asset() const { return asset_; }
    void setAsset(std::shared_ptr<av::Asset> v);
    const std::shared_ptr<av::PlayerItem>& playerItem() const { return playerItem_; }
    void setPlayerItem(std::shared_ptr<av::PlayerItem> v);
    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    void setItem(std::shared_ptr<Orvane_OVItem> v) { item_ = std::move(v); }
    const std::shared_ptr<OVItemPath>& itemPath() const { return itemPath_; }
    void setItemPath(std::shared_ptr<OVItemPath> v) { itemPath_ = std::move(v); }
    int32_t itemType() const { return itemType_; }
    void setItemType(int32_t v) { itemType_ = v; }
    float initialSeekTime() const { return initialSeekTime_; }
    void setInitialSeekTime(float v) { initialSeekTime_ = v; }
    // Read and written as one unit from any thread.
    double segmentLength() const { return segmentLength_.load(); }
    void setSegmentLength(double v) { segmentLength_.store(v); }
    bool mediaSelectionDirty() const { return mediaSelectionDirty_; }
    void setMediaSelectionDirty(bool v) { mediaSelectionDirty_ = v; }
    const std::optional<std::string>& playbackId() const { return playbackId_; }
    void setPlaybackId(std::optional<std::string> v) { playbackId_ = std::move(v); }
    const std::optional<std::string>& encryptionKeyPath() const { return encryptionKeyPath_; }
    void setEncryptionKeyPath(std::optional<std::string> v) { encryptionKeyPath_ = std::move(v); }
    const std::optional<std::string>& playerError() const { return playerError_; }
    void setPlayerError(std::optional<std::string> v) { playerError_ = std::move(v); }
    bool needPrepareSegment() const { return needPrepareSegment_; }
    void setNeedPrepareSegment(bool v) { needPrepareSegment_ = v; }
    bool canMarkAsPlayed() const { return canMarkAsPlayed_; }
    void setCanMarkAsPlayed(bool v) { canMarkAsPlayed_ = v; }
    const std::shared_ptr<OVPlaybackInitRequest>& playbackInitRequest() const { return playbackInitRequest_; }
    void setPlaybackInitRequest(std::shared_ptr<OVPlaybackInitRequest> v) { playbackInitRequest_ = std::move(v); }

private:
    std::shared_ptr<Orvane_OVItem> item_;
    std::shared_ptr<OVItemPath> itemPath_;
    std::optional<std::string> url_;
    std::optional<std::string> simpleURLPatternMainContent_;
    std::optional<std::string> simpleURLPatternSubtitles_;
    int32_t itemType_ = 0;
    std::atomic<double> segmentLength_{0};
    float initialSeekTime_ = 0;
    std::shared_ptr<av::Asset> asset_;
    std::shared_ptr<av::PlayerItem> playerItem_;
    bool mediaSelectionDirty_ = false;
    std::optional<std::string> playbackId_;
    std::optional<std::string> encryptionKeyPath_;
    std::optional<std::string> playerError_;
    bool needPrepareSegment_ = false;
    bool canMarkAsPlayed_ = false;
    std::shared_ptr<OVPlaybackInitRequest> playbackInitRequest_;
};
