#pragma once
// The per-item subtitles pane: the item's selectable subtitle streams ("Language (external)",
// "Language (embedded, dvd)") and "No Subtitles" to pick from, then the subtitle delay (opening
// the sync pane), size and colour (device-wide), a note shown instead of them while external
// playback cannot adjust soft subtitles, the encoding of external subtitle files (opening the
// encodings list), burning subtitles in, and the preferred languages. Which options show follows
// the chosen stream, the burn-in state and external playback.
//
// Burnt-in subtitles are drawn by the server, so their changes need a restart: a stream, burn-in
// or encoding change restarts at once; size and colour restart 1.0 s after the last tap, and only
// while subtitles are burnt in. An immediate restart swallows a pending delayed one. Main thread only.

#include "Source/core/OVExecution.h"
#include "Source/player/OVStreamSettingsPaneController.h"

#include <cstdint>
#include <memory>
#include <string>

class OVMediaInfoStream;
class OVPlayer;
class OVSelectableSettingsTableViewCellWithLabel;
class OVSettingsTableViewCellWithLabel;
class OVSettingsTableViewCellWithSegmentedControl;
class OVSettingsTableViewCellWithStepper;
class OVSettingsTableViewCellWithSwitch;
namespace ui {
class SegmentedControl;
class Stepper;
class Switch;
}  // namespace ui

class OVSubtitleSettingsController : public OVStreamSettingsPaneController {
public:
    static constexpr const char* kHardSubtitlesInfo =
        "Burn-in subtitles are burned in the video during transcoding. DVD subtitles are always burned in. Turning "
        "this on for SSA subtitles may result in better formatting.";
    static constexpr const char* kExternalPlaybackNote =
        "To change subtitle settings on Apple TV go to Apple TV Settings \xE2\x9E\x94 General \xE2\x9E\x94 "
        "Accessibility \xE2\x9E\x94 Style";
    // Seconds from the last size or colour tap to the restart.
    static constexpr float kDelayedRestart = 1.0f;
    enum OptionRow : int64_t {
        kSubtitleSyncRow = 0,
        kSubtitleSizeRow = 1,
        kSubtitleColorRow = 2,
        kExternalPlaybackNoteRow = 3,
        kEncodingRow = 4,
        kHardSubtitlesRow = 5,
        kPreferredLanguagesRow = 6,
    };

    // "Language (external)" or "Language (embedded)", with ", dvd" inside the brackets for a
    // picture stream; "Unknown Language" without one. The stream's texts are taken as they are.
    static std::string streamTitle(const OVMediaInfoStream& stream);
    // Makes the pane's interface known under its class name (also done by the constructor).
    static void registerInterface();

    OVSubtitleSettingsController();
    ~OVSubtitleSettingsController() override;
    const char* className() const override { return "OVSubtitleSettingsController"; }

    // The shared player facade.
    static std::shared_ptr<OVPlayer> player();
    // The item's or the device-wide burn-in setting.
    bool hardSubtitles() const;

    // --- kept cells ---
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& subtitleSyncCell() const { return subtitleSyncCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithStepper>& subtitleSizeCell() const { return subtitleSizeCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSegmentedControl>& subtitleColorCell() const
    {
        return subtitleColorCell_;
    }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& subtitleEncodingCell() const
    {
        return subtitleEncodingCell_;
    }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& hardSubtitlesCell() const { return hardSubtitlesCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithLabel>& appleTVSettingsCell() const { return appleTVSettingsCell_; }
    // The facade's registration while the pane is on screen (0 when off screen).
    OVToken externalPlaybackChangeToken() const { return externalPlaybackChangeToken_; }

    // --- life cycle ---
    void viewDidLoad() override;
    void updateUI() override;

    // --- restarts ---
    void subtitleSettingsDidChange();
    void subtitleSettingsDidChangeDelayed();

    // --- control actions ---
    void subtitleSizeValueChanged(ui::Stepper& stepper);
    void subtitleColorValueChanged(ui::SegmentedControl& control);
    void forceHardSubtitlesValueChanged(ui::Switch& control);

private:
    std::shared_ptr<ui::TableCell> optionCell(int64_t row) override;
    std::shared_ptr<ui::TableCell> infoCell() const override;
    void optionSelected(int64_t row) override;
    void streamChanged() override { subtitleSettingsDidChange(); }
    // The facade's "externalPlaybackActive" while on screen, observed once the settings are shown
    // and watched.
    bool observesBeforeRefresh() const override { return false; }
    void startObserving() override;
    void stopObserving() override;
    void externalPlaybackChanged();
    void pushEncodingsPane();

    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> subtitleSyncCell_;
    std::shared_ptr<OVSettingsTableViewCellWithStepper> subtitleSizeCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSegmentedControl> subtitleColorCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> subtitleEncodingCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> hardSubtitlesCell_;
    std::shared_ptr<OVSettingsTableViewCellWithLabel> appleTVSettingsCell_;
    OVToken externalPlaybackChangeToken_ = 0;
    // The facade observed while the pane is on screen (the token belongs to it).
    std::shared_ptr<OVPlayer> observedPlayer_;
    bool softSubtitlesSupported_ = true;
};
