#pragma once
// The playback settings of one item: forced conversion, burnt-in subtitles, deinterlacing, audio gain, audio
// and subtitle delays, the text encoding of external subtitles and a pixel-aspect-ratio override. Stored in
// the shared-data log (entry type 1) under the item's settings identifier.
//
// settingsForItem hands out one object per item object (cached until the item goes away, the settings are
// saved for another object of the same settings identifier, or settings arrive from the server). Main thread
// and the shared background queue.

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Source/media/OVFraction.h"
#include "Source/media/Orvane_OVItem.h"

class OVItemSettings : public fnd::Object {
public:
    // Every field at its default (off, 0, none).
    explicit OVItemSettings(std::shared_ptr<Orvane_OVItem> item) : item_(item) {}
    const char* className() const override { return "OVItemSettings"; }

    // nullptr for no item; else the cached object, the stored settings or the defaults.
    static std::shared_ptr<OVItemSettings> settingsForItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Whether settingsForItem would answer from the cache, without reading the store.
    static bool isCachedForItem(const std::shared_ptr<Orvane_OVItem>& item);
    // Writes the settings and drops the other cached objects of the same settings identifier.
    void save();
    // Drops the cached objects of items with that settings identifier, except the one given.
    static void removeItemSettingsForId(const std::string& settingsId, const OVItemSettings* except);
    // Starts observing the settings that arrive from the server (once more after a test reset).
    static void startObservingChanges();
    // Gives items their pixel-aspect-ratio override, chosen audio stream and settings prefetch
    // from these facades (the start-up list calls it).
    static void installItemServices();

    std::shared_ptr<Orvane_OVItem> item() const { return item_.lock(); }
    bool forceConversion() const { return forceConversion_; }
    void setForceConversion(bool v) { forceConversion_ = v; }
    bool forceHardSubtitles() const { return forceHardSubtitles_; }
    void setForceHardSubtitles(bool v) { forceHardSubtitles_ = v; }
    bool forceDeinterlacing() const { return forceDeinterlacing_; }
    void setForceDeinterlacing(bool v) { forceDeinterlacing_ = v; }
    double audioGain() const { return audioGain_; }
    void setAudioGain(double v) { audioGain_ = v; }
    // Seconds.
    double audioOffset() const { return audioOffset_; }
    void setAudioOffset(double v) { audioOffset_ = v; }
    double subtitleOffset() const { return subtitleOffset_; }
    void setSubtitleOffset(double v) { subtitleOffset_ = v; }
    // None: the global setting applies.
    const std::optional<std::string>& externalSubtitlesEncoding() const { return externalSubtitlesEncoding_; }
    void setExternalSubtitlesEncoding(std::optional<std::string> v) { externalSubtitlesEncoding_ = std::move(v); }
    // nullptr: none.
    const std::shared_ptr<OVFraction>& pixelAspectRatioOverride() const { return pixelAspectRatioOverride_; }
    void setPixelAspectRatioOverride(std::shared_ptr<OVFraction> v) { pixelAspectRatioOverride_ = std::move(v); }

private:
    std::weak_ptr<Orvane_OVItem> item_;
    bool forceConversion_ = false;
    bool forceHardSubtitles_ = false;
    bool forceDeinterlacing_ = false;
    double audioGain_ = 0;
    double audioOffset_ = 0;
    double subtitleOffset_ = 0;
    std::optional<std::string> externalSubtitlesEncoding_;
    std::shared_ptr<OVFraction> pixelAspectRatioOverride_;
};
