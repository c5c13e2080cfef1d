#pragma once
// The per-item picture pane: live brightness, contrast and exposure on the player's video view
// (shown only while its renderer can adjust the picture and nothing plays on an external route)
// with "Reset Values", the playback speed (a stepper whose value reaches the player half a
// second after the last release), the aspect-ratio pane (behind the server-version gate) and
// "Force Deinterlacing" (saved in the item's settings, then playback is restarted through the
// host). The adjustments live in the video view and are never stored; the speed lives in the
// player. While on screen the pane follows the player's rate and external playback and changes
// of the item's settings that synchronisation brings in. Its view comes from the interface
// registered under its class name. Main thread only.
//
// The sliders carry the accessibility labels "Brightness", "Contrast" and "Exposure", the
// stepper "Playback Speed", so that automation finds them.

#include "Source/core/OVExecution.h"
#include "Source/player/OVSettingsPaneController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVItemSettings;
class OVPlayer;
class OVSelectableSettingsTableViewCellWithLabel;
class OVSettingsTableViewCellWithSlider;
class OVSettingsTableViewCellWithStepper;
class OVSettingsTableViewCellWithSwitch;
class OVSynchronizedSharedDataManager;
class OVTableViewWrapper;
class OVVideoView;
class Orvane_OVItem;
namespace ui {
class Slider;
class Stepper;
class Switch;
}  // namespace ui

class OVVideoSettingsController : public OVSettingsPaneController {
public:
    static constexpr const char* kTitle = "Video";
    // Seconds between the stepper's last release and the new speed reaching the player.
    static constexpr double kPlaybackRateDelay = 0.5;
    enum Section : int64_t { kAdjustmentsSection = 0, kOptionsSection = 1 };
    enum AdjustmentRow : int64_t { kBrightnessRow = 0, kContrastRow = 1, kExposureRow = 2, kResetValuesRow = 3 };
    enum OptionRow : int64_t { kPlaybackSpeedRow = 0, kAspectRatioRow = 1, kForceDeinterlacingRow = 2 };

    // The speed's text: "%.2f" with one trailing "0" dropped, then "x" (1.0x, 0.5x, 1.25x).
    static std::string playbackRateText(double rate);
    // Makes the pane's interface and style properties known (also done by the constructor).
    static void registerInterface();

    OVVideoSettingsController();
    ~OVVideoSettingsController() override;
    const char* className() const override { return "OVVideoSettingsController"; }

    // The video view whose picture the pane adjusts (held strongly).
    const std::shared_ptr<OVVideoView>& videoView() const { return videoView_; }
    void setVideoView(std::shared_ptr<OVVideoView> view) { videoView_ = std::move(view); }

    // --- kept cells ---
    const std::shared_ptr<OVSettingsTableViewCellWithSlider>& brightnessCell() const { return brightnessCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSlider>& contrastCell() const { return contrastCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSlider>& exposureCell() const { return exposureCell_; }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& resetValuesCell() const { return resetValuesCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithStepper>& playbackSpeedCell() const { return playbackSpeedCell_; }
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& aspectRatioCell() const { return aspectRatioCell_; }
    const std::shared_ptr<OVSettingsTableViewCellWithSwitch>& forceDeinterlacingCell() const
    {
        return forceDeinterlacingCell_;
    }
    const std::shared_ptr<OVItemSettings>& itemSettings() const { return itemSettings_; }
    // The facade's registrations while the pane is on screen (0 when off screen).
    OVToken playbackRateToken() const { return playbackRateToken_; }
    OVToken externalPlaybackActiveToken() const { return externalPlaybackActiveToken_; }

    // --- life cycle ---
    void viewDidLoad() override;
    // Ends the three observations.
    void disappeared();
    // Section and row visibility and the controls' values (the next reload shows them).
    void updateUI();

    // --- control actions ---
    void brightnessValueChanged(ui::Slider& slider);
    void contrastValueChanged(ui::Slider& slider);
    void exposureValueChanged(ui::Slider& slider);
    void playbackRateStepperValueChanged(ui::Stepper& stepper);
    void playbackRateStepperTouchUp(ui::Stepper& stepper);
    void forceDeinterlaceValueChanged(ui::Switch& control);
    // Hands the stepper's value to the player when it differs from the player's rate.
    void updatePlaybackRate();

    // --- table (model positions: hidden rows counted in) ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    static std::shared_ptr<OVPlayer> player();
    void refresh() override;
    // The facade's "playbackRate" and "externalPlaybackActive" while on screen.
    void startObserving() override;
    void stopObserving() override;
    void externalPlaybackChanged();
    void playbackRateChanged();
    void pushAspectRatioPane();

    std::shared_ptr<OVVideoView> videoView_;
    std::shared_ptr<OVSettingsTableViewCellWithSlider> brightnessCell_, contrastCell_, exposureCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> resetValuesCell_;
    std::shared_ptr<OVSettingsTableViewCellWithStepper> playbackSpeedCell_;
    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> aspectRatioCell_;
    std::shared_ptr<OVSettingsTableViewCellWithSwitch> forceDeinterlacingCell_;
    std::shared_ptr<OVItemSettings> itemSettings_;
    // The player the tokens belong to.
    std::shared_ptr<OVPlayer> observedPlayer_;
    OVToken playbackRateToken_ = 0;
    OVToken externalPlaybackActiveToken_ = 0;
};
