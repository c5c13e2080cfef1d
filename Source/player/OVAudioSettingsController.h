#pragma once
// The per-item sound pane: the item's audio streams (titled by language and channel layout) and
// "Disable Audio" to pick from, then the audio delay (opening the sync pane), the volume boost
// (applied half a second after the finger leaves the slider), the device-wide surround switch
// with its info, and the preferred languages. Its settings are read afresh on every appearance and
// whenever synchronisation brings a change of the item; every change is saved at once and playback
// is restarted through the host. Main thread only.

#include "Source/player/OVStreamSettingsPaneController.h"

#include <cstdint>
#include <memory>
#include <string>

class OVMediaInfoStream;
class OVSelectableSettingsTableViewCellWithLabel;
class OVSettingsTableViewCellWithSlider;
class OVSettingsTableViewCellWithSwitch;
namespace ui {
class Slider;
class Switch;
}  // namespace ui

class OVAudioSettingsController : public OVStreamSettingsPaneController {
public:
    static constexpr const char* kSurroundSoundInfo =
        "Enables surround sound when playing on Apple TV and Chromecast. Your receiver must support AC3 (Apple TV) "
        "or multi-channel PCM (Chromecast).";
    // Seconds between the slider's release and the saved boost with its restart.
    static constexpr float kVolumeBoostDelay = 0.5f;
    enum OptionRow : int64_t { kAudioSyncRow = 0, kVolumeBoostRow = 1, kSurroundSoundRow = 2, kPreferredLanguagesRow = 3 };

    // "Language (layout)" for 1, 2, 6 and 8 channels, else the language alone; "Unknown Language"
    // without one. The stream's texts are taken as they are, never as a format.
    static std::string streamTitle(const OVMediaInfoStream& stream);
    // Makes the pane's interface known under its class name (also done by the constructor).
    static void registerInterface();

    OVAudioSettingsController();
    ~OVAudioSettingsController() override;
    const char* className() const override { return "OVAudioSettingsController"; }

    // --- kept cells ---
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& audioSyncCell() const { return audioSyncCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSlider>& volumeBoostCell() const { return volumeBoostCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& surroundSoundCell() const { return surroundSoundCell_; }

    // --- life cycle ---
    void viewDidLoad() override;
    // Row visibility and the delay text from the current settings (the next reload shows them).
    void updateUI() override;

    // --- control actions ---
    void volumeBoostTouchedDown(ui::Slider& slider);
    void volumeBoostTouchedUp(ui::Slider& slider);
    void volumeBoostTouchedUpDelayed(ui::Slider& slider);
    void surroundSoundValueChanged(ui::Switch& control);

private:
    std::shared_ptr<ui::TableCell> optionCell(int64_t row) override;
    std::shared_ptr<ui::TableCell> infoCell() const override;
    void streamChanged() override { requestRestart(); }
    void requestRestart();

    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> audioSyncCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSlider> volumeBoostCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> surroundSoundCell_;
};
