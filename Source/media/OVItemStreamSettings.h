#pragma once
// The audio and subtitle stream chosen for one item, by the streams' names in the item's media info. Stored in
// the shared-data log (entry type 0) under the item's settings identifier.
//
// streamSettingsForItem hands out one object per item object (cached until the item goes away, the choice is
// saved for another object of the same settings identifier, or a choice arrives from the server). An item
// without a stored choice gets the automatic one from the preferred languages; it is stored only by save().
// Main thread and the shared background queue.

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/Orvane_OVItem.h"

class OVLanguageSettings;

class OVItemStreamSettings : public fnd::Object {
public:
    explicit OVItemStreamSettings(std::shared_ptr<Orvane_OVItem> item) : item_(item) {}
    const char* className() const override { return "OVItemStreamSettings"; }

    // nullptr for no item, and for an item without media info ("Media Info missing for item!").
    static std::shared_ptr<OVItemStreamSettings> streamSettingsForItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Whether streamSettingsForItem would answer from the cache, without reading the store.
    static bool isCachedForItem(const std::shared_ptr<Orvane_OVItem>& item);
    // A new object with the automatic choice for the item's media info under these languages.
    static std::shared_ptr<OVItemStreamSettings> automaticStreamSettings(const std::shared_ptr<Orvane_OVItem>& item,
                                                                         const OVLanguageSettings& languages);
    // Writes the choice and drops the other cached objects of the same settings identifier.
    void save();
    // Drops the cached objects of items with that settings identifier, except the one given.
    static void removeItemStreamSettingsForId(const std::string& settingsId, const OVItemStreamSettings* except);
    // Starts observing the choices that arrive from the server (once; the start-up list calls it).
    static void startObservingChanges();

    std::shared_ptr<Orvane_OVItem> item() const { return item_.lock(); }
    const std::optional<std::string>& audioStreamName() const { return audioStreamName_; }
    void setAudioStreamName(std::optional<std::string> v) { audioStreamName_ = std::move(v); }
    // None means no subtitles.
    const std::optional<std::string>& subtitleStreamName() const { return subtitleStreamName_; }
    void setSubtitleStreamName(std::optional<std::string> v) { subtitleStreamName_ = std::move(v); }

    // The streams of those names in the item's media info; nullptr when absent.
    std::shared_ptr<OVMediaInfoStream> audioStream() const;
    std::shared_ptr<OVMediaInfoStream> subtitleStream() const;

private:
    std::weak_ptr<Orvane_OVItem> item_;
    std::optional<std::string> audioStreamName_;
    std::optional<std::string> subtitleStreamName_;
};
