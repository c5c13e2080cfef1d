#pragma once
// One entry of the server's file tree (a folder or a video file), or a file downloaded from it, with its
// properties and, once its details are loaded, its media info. It derives the identifiers under which its
// settings and its playback state (positions, history, played marks, cached thumbnails) are stored.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Source/media/OVMediaInfo.h"
#include "Source/media/OVValue.h"

class Orvane_OVItem : public fnd::Object {
public:
    const char* className() const override { return "Orvane_OVItem"; }

    const std::optional<std::string>& itemId() const { return itemId_; }
    void setItemId(std::optional<std::string> v) { itemId_ = std::move(v); }
    const std::optional<std::string>& originalItemId() const { return originalItemId_; }
    void setOriginalItemId(std::optional<std::string> v) { originalItemId_ = std::move(v); }
    const std::optional<std::string>& itemClass() const { return itemClass_; }
    void setItemClass(std::optional<std::string> v) { itemClass_ = std::move(v); }
    const OVDictionaryPtr& properties() const { return properties_; }
    void setProperties(OVDictionaryPtr v) { properties_ = std::move(v); }
    const std::shared_ptr<OVMediaInfo>& mediaInfo() const { return mediaInfo_; }
    void setMediaInfo(std::shared_ptr<OVMediaInfo> v) { mediaInfo_ = std::move(v); }
    // Kept in memory only (scaled snapshots of the cells).
    OVDictionary& transientProperties() { return transientProperties_; }
    const OVDictionary& transientProperties() const { return transientProperties_; }
    void setTransientProperties(OVDictionary v) { transientProperties_ = std::move(v); }
    // The local file of a downloaded item; none for a server item.
    const std::optional<std::string>& path() const { return path_; }
    void setPath(std::optional<std::string> v) { path_ = std::move(v); }
    const std::optional<std::string>& downloadConnectionId() const { return downloadConnectionId_; }
    void setDownloadConnectionId(std::optional<std::string> v) { downloadConnectionId_ = std::move(v); }
    const std::optional<std::string>& downloadUserId() const { return downloadUserId_; }
    void setDownloadUserId(std::optional<std::string> v) { downloadUserId_ = std::move(v); }
    const std::optional<std::string>& originalResourceHash() const { return originalResourceHash_; }
    void setOriginalResourceHash(std::optional<std::string> v) { originalResourceHash_ = std::move(v); }

    // The media info's resource hash, else the item id: settings follow the file's content.
    std::optional<std::string> identifierForSettings() const;
    // The first present of originalResourceHash, originalItemId, the media info's resource hash, itemId: a
    // converted copy shares positions, history, played marks and thumbnails with its source.
    std::optional<std::string> identifierForPlaybackState() const;
    std::string displayName() const;  // the "Name" property ("" without one)
    bool local() const { return path_.has_value(); }

    // Drops the in-memory scaled snapshots.
    void conserveMemory() { transientProperties_.clear(); }

    // {"itemId", "originalItemId", "originalResourceHash", "itemClass": text or null; "properties": JSON form or
    // null; "mediaInfo": the media info's form or null}. The local path, download ids and transient properties
    // are not part of it.
    fnd::Value JSONize() const;
    // nullptr (with *error) for a value that is not a dictionary or has members of the wrong kind. A "mediaInfo"
    // that is null or not a dictionary gives none.
    static std::shared_ptr<Orvane_OVItem> deJSONize(const fnd::Value& json, fnd::ErrorPtr* error = nullptr);
    // The items of a JSON array in order; entries that give no item are skipped (those that were malformed
    // dictionaries are reported in *rejected).
    static std::vector<std::shared_ptr<Orvane_OVItem>> deJSONizeItems(const fnd::Value& json,
                                                                     std::vector<fnd::ErrorPtr>* rejected = nullptr);

    // The same object, or both item ids present and equal.
    bool isEqualToItem(const Orvane_OVItem* other) const;

    std::string description() const;

private:
    std::optional<std::string> itemId_;
    std::optional<std::string> originalItemId_;
    std::optional<std::string> itemClass_;
    OVDictionaryPtr properties_;
    std::shared_ptr<OVMediaInfo> mediaInfo_;
    OVDictionary transientProperties_;
    std::optional<std::string> path_;
    std::optional<std::string> downloadConnectionId_;
    std::optional<std::string> downloadUserId_;
    std::optional<std::string> originalResourceHash_;
};
