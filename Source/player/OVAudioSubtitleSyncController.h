#pragma once
// The pane that sets an item's audio and subtitle delays on two ruler gauges (audio -5 to 5 s,
// subtitles -60 to 60 s, in 0.05 s steps) above its Reset and Apply buttons. Edits take effect
// only on Apply, which writes both delays to the item's settings, saves them and asks the host for
// a playback restart; Reset puts both gauges to 0 and applies. A gauge whose stream is not chosen
// is hidden. Every appearance shows the stored delays again, and while on screen delays brought in
// by synchronisation overwrite the gauges. Its view comes from the interface registered under its
// class name. Main thread only.

#include "Source/player/OVSettingsPaneItemWatch.h"
#include "Source/browse/OVVideoDetailSettingsController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ui {
class Button;
class View;
}
class OVGauge;
class OVItemSettings;
class OVSynchronizedSharedDataManager;
class OVItemStreamSettings;
class Orvane_OVItem;

class OVAudioSubtitleSyncController : public OVVideoDetailSettingsController {
public:
    static constexpr const char* kTitle = "Sync";
    static constexpr const char* kResetTitle = "Reset";
    static constexpr const char* kApplyTitle = "Apply";
    // The gauges are at most this high; less when the room above the reset button is short.
    static constexpr float kMaxGaugeHeight = 110;
    static constexpr double kAudioRange = 5;
    static constexpr double kSubtitleRange = 60;
    static constexpr int kNumberedItemsAcross = 5;
    static constexpr int kSubItems = 4;
    static constexpr double kNumberedItemValue = 0.25;

    OVAudioSubtitleSyncController();
    ~OVAudioSubtitleSyncController() override;
    const char* className() const override { return "OVAudioSubtitleSyncController"; }

    // Makes the interface, the pane's style class and its style properties known (done by the
    // constructor too).
    static void registerInterface();

    // Stores the item and loads the view at once, which configures the gauges.
    const std::shared_ptr<Orvane_OVItem>& item() const { return item_; }
    void setItem(std::shared_ptr<Orvane_OVItem> item);

    const std::shared_ptr<OVGauge>& audioSync() const { return audioSync_; }
    const std::shared_ptr<OVGauge>& subtitleSync() const { return subtitleSync_; }
    std::shared_ptr<ui::Button> resetButton() const { return resetButton_.lock(); }
    std::shared_ptr<ui::Button> applyButton() const { return applyButton_.lock(); }
    const std::shared_ptr<OVItemSettings>& itemSettings() const { return itemSettings_; }
    const std::shared_ptr<OVItemStreamSettings>& streamSettings() const { return streamSettings_; }
    const std::optional<int32_t>& itemChangeToken() const { return itemChange_.token(); }

    // Space above, between and below the gauges (style property "top-bottom-padding").
    float topBottomPadding() const { return topBottomPadding_; }
    void setTopBottomPadding(float padding);

    // The registered interface, also for a pane made without controllerFromNib.
    void loadView() override;
    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    bool automaticallyAdjustsScrollViewInsets() override { return false; }
    void layoutSubviews() override;

    void onReset(fnd::Object* sender);
    void onApply(fnd::Object* sender);

private:
    static std::vector<std::shared_ptr<ui::View>> buildInterface(fnd::Object& owner);
    void refresh();
    void restyleGauges();

    std::shared_ptr<Orvane_OVItem> item_;
    std::shared_ptr<OVGauge> audioSync_;
    std::shared_ptr<OVGauge> subtitleSync_;
    std::weak_ptr<ui::Button> resetButton_;
    std::weak_ptr<ui::Button> applyButton_;
    std::shared_ptr<OVItemSettings> itemSettings_;
    std::shared_ptr<OVItemStreamSettings> streamSettings_;
    OVSettingsPaneItemWatch itemChange_;
    // The manager the token belongs to.
    float topBottomPadding_ = 0;
};
