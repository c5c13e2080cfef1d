#pragma once
// The playback settings of one item: forced conversion, burnt-in subtitles, deinterlacing, audio gain, audio
// and subtitle delays, the text encoding of external subtitles and a pixel-aspect-ratio override. Stored in
// the shared-data log (entry type 1) under the item's settings identifier.
//
// settingsForItem hands out one object per item object (cached until the item goes away, the settings are
// saved for another object of the same settings identifier, or settings arrive from the server). Main thread
// and the shared background queue.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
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
    void setForceConversion(bool v) { set(forceConversion_, v, {kForceConversionKey}); }
    bool forceHardSubtitles() const { return forceHardSubtitles_; }
    void setForceHardSubtitles(bool v) { set(forceHardSubtitles_, v, {kForceHardSubtitlesKey}); }
    bool forceDeinterlacing() const { return forceDeinterlacing_; }
    void setForceDeinterlacing(bool v) { set(forceDeinterlacing_, v, {kForceDeinterlacingKey}); }
    double audioGain() const { return audioGain_; }
    void setAudioGain(double v) { set(audioGain_, v, {kAudioGainKey}); }
    // Seconds.
    double audioOffset() const { return audioOffset_; }
    void setAudioOffset(double v) { set(audioOffset_, v, {kAudioOffsetKey}); }
    double subtitleOffset() const { return subtitleOffset_; }
    void setSubtitleOffset(double v) { set(subtitleOffset_, v, {kSubtitleOffsetKey}); }
    // None: the global setting applies.
    const std::optional<std::string>& externalSubtitlesEncoding() const { return externalSubtitlesEncoding_; }
    void setExternalSubtitlesEncoding(std::optional<std::string> v)
    {
        set(externalSubtitlesEncoding_, std::move(v), {kExternalSubtitlesEncodingKey});
    }
    // nullptr: none.
    const std::shared_ptr<OVFraction>& pixelAspectRatioOverride() const { return pixelAspectRatioOverride_; }
    void setPixelAspectRatioOverride(std::shared_ptr<OVFraction> v)
    {
        set(pixelAspectRatioOverride_, std::move(v), {kPixelAspectRatioNumeratorKey, kPixelAspectRatioDenominatorKey});
    }

    // The delays the player and the server take: the sync pane's ranges, seconds either way.
    static constexpr double kAudioOffsetLimit = 5;
    static constexpr double kSubtitleOffsetLimit = 60;
    // A delay within its limit; not a number is none (0).
    static double delayWithinLimit(double seconds, double limit);

    // The payload members of the shared data's item settings entry.
    static constexpr const char* kForceConversionKey = "forceConversion";
    static constexpr const char* kForceHardSubtitlesKey = "forceHardSubtitles";
    static constexpr const char* kForceDeinterlacingKey = "forceDeinterlacing";
    static constexpr const char* kAudioGainKey = "audioGain";
    static constexpr const char* kAudioOffsetKey = "audioOffset";
    static constexpr const char* kSubtitleOffsetKey = "subtitleOffset";
    static constexpr const char* kExternalSubtitlesEncodingKey = "externalSubtitlesEncoding";
    static constexpr const char* kPixelAspectRatioNumeratorKey = "pixelAspectRatioOverrideNumerator";
    static constexpr const char* kPixelAspectRatioDenominatorKey = "pixelAspectRatioOverrideDenominator";
    // The settings as a stored payload gives them (the shared data is synchronised from the server and other
    // devices, and may hold anything), each member range-checked as it is read: a flag that is no boolean is
    // off; a gain that is not a number, not finite or below 0 is none; a delay past its limit is held at the
    // limit, one that is not a number is none; an encoding that is not one of the table's codes is none (the
    // global one applies); an override whose terms are not both whole numbers from 1 to 2^31 - 1 is none. A
    // member read otherwise than it was stored is kept as stored and written back so until its field is set
    // to another value: what the user did not change is never changed in the store.
    static std::shared_ptr<OVItemSettings> fromPayload(const std::shared_ptr<Orvane_OVItem>& item,
                                                       const fnd::Value& payload);
    // The payload to store: the fields, with the members kept from the read in place of the fields not changed.
    fnd::Value payload() const;

private:
    // Setting a field to the value it holds changes nothing; to another value, it replaces what was stored.
    template <class T, class V>
    void set(T& field, V&& v, std::initializer_list<const char*> keys)
    {
        if (field == v) return;
        field = std::forward<V>(v);
        for (const char* key : keys) kept_.erase(key);
    }

    std::weak_ptr<Orvane_OVItem> item_;
    fnd::Value::Dictionary kept_;
    bool forceConversion_ = false;
    bool forceHardSubtitles_ = false;
    bool forceDeinterlacing_ = false;
    double audioGain_ = 0;
    double audioOffset_ = 0;
    double subtitleOffset_ = 0;
    std::optional<std::string> externalSubtitlesEncoding_;
    std::shared_ptr<OVFraction> pixelAspectRatioOverride_;
};
