#pragma once
// The device-wide playback settings (automatic next video, subtitle look and encoding, burnt-in subtitles,
// audio gain, surround sound, landscape lock, swipe skip times, deleting converted files after a download),
// kept in user defaults on this device only. Each reader takes its own copy with settings(); a screen changes
// a copy and saves it, which tells every observer.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Graphics/Color.h"

constexpr const char* OVGlobalSettingsDidChangeNotification = "OVGlobalSettingsDidChangeNotification";
constexpr const char* kOVGlobalVideoSettingsKey = "globalVideoSettings";

class OVGlobalSettings : public fnd::Object {
public:
    const char* className() const override { return "OVGlobalSettings"; }

    // A fresh copy of the stored settings (the defaults where nothing is stored).
    static std::shared_ptr<OVGlobalSettings> settings();
    // A missing or mistyped member keeps its default.
    static std::shared_ptr<OVGlobalSettings> fromDictionary(const fnd::Value& dictionary);
    fnd::Value toDictionary() const;
    // Stores every field and posts OVGlobalSettingsDidChangeNotification.
    void save() const;
    // Removes the stored settings; observers are not told.
    static void reset();

    double audioGain() const { return audioGain_; }
    void setAudioGain(double v) { audioGain_ = v; }
    const std::string& externalSubtitlesEncoding() const { return externalSubtitlesEncoding_; }
    void setExternalSubtitlesEncoding(std::string v) { externalSubtitlesEncoding_ = std::move(v); }
    bool autoPlayNextVideo() const { return autoPlayNextVideo_; }
    void setAutoPlayNextVideo(bool v) { autoPlayNextVideo_ = v; }
    bool forcePlayerToLandscape() const { return forcePlayerToLandscape_; }
    void setForcePlayerToLandscape(bool v) { forcePlayerToLandscape_ = v; }
    bool lockLandscapeDuringPlayback() const { return forcePlayerToLandscape_; }
    void setLockLandscapeDuringPlayback(bool v) { forcePlayerToLandscape_ = v; }
    bool forceHardSubtitles() const { return forceHardSubtitles_; }
    void setForceHardSubtitles(bool v) { forceHardSubtitles_ = v; }
    float subtitleScaleAdjustment() const { return subtitleScaleAdjustment_; }
    void setSubtitleScaleAdjustment(float v) { subtitleScaleAdjustment_ = v; }
    float hardSubtitleScaleAdjustment() const { return hardSubtitleScaleAdjustment_; }
    void setHardSubtitleScaleAdjustment(float v) { hardSubtitleScaleAdjustment_ = v; }
    // 0 white, 1 yellow.
    uint64_t subtitleColor() const { return subtitleColor_; }
    void setSubtitleColor(uint64_t v) { subtitleColor_ = v; }
    // Always true: the player waits for the play button whatever was stored.
    bool requireTapToPlay() const { return requireTapToPlay_; }
    void setRequireTapToPlay(bool v) { requireTapToPlay_ = v; }
    float swipeLeftSkipTime() const { return swipeLeftSkipTime_; }
    void setSwipeLeftSkipTime(float v) { swipeLeftSkipTime_ = v; }
    float swipeRightSkipTime() const { return swipeRightSkipTime_; }
    void setSwipeRightSkipTime(float v) { swipeRightSkipTime_ = v; }
    bool deleteConvertedFilesAfterDownload() const { return deleteConvertedFilesAfterDownload_; }
    void setDeleteConvertedFilesAfterDownload(bool v) { deleteConvertedFilesAfterDownload_ = v; }
    bool allowSurroundSound() const { return allowSurroundSound_; }
    void setAllowSurroundSound(bool v) { allowSurroundSound_ = v; }

    // "#FFFFFF", "#FFFF33"; none for another index. Sent to the server with playback and conversion requests.
    std::optional<std::string> subtitleColorAsString() const;
    // For the system's own subtitle view; none for another index.
    std::optional<gfx::Color> subtitleColorAsUIColor() const;
    // Alpha, red, green, blue for the player's text styling; yellow for any index but 0.
    std::array<double, 4> subtitleColorAsComponents() const;

private:
    double audioGain_ = 0;
    std::string externalSubtitlesEncoding_ = "AUTO";
    bool autoPlayNextVideo_ = true;
    bool forcePlayerToLandscape_ = false;
    bool forceHardSubtitles_ = false;
    float subtitleScaleAdjustment_ = 1.0f;
    float hardSubtitleScaleAdjustment_ = 1.0f;
    uint64_t subtitleColor_ = 0;
    bool requireTapToPlay_ = true;
    float swipeLeftSkipTime_ = 0;
    float swipeRightSkipTime_ = 0;
    bool deleteConvertedFilesAfterDownload_ = true;
    bool allowSurroundSound_ = false;
};
