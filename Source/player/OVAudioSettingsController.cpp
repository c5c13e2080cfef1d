/*
 * Supplies the audio side of a shared stream pane: the base class gets the stream type, title
 * function and stream accessors through the constructor, and this class adds the option cells and
 * their actions. viewDidLoad() builds the cells once; updateUI() then sets row visibility and the
 * delay text, while optionCell() refreshes the slider or switch each time its row is asked for. A
 * stream change, the boost and the surround switch all end in requestRestart(). The boost gets
 * there through a delayed call that a new touch cancels.
 */
#include "Source/player/OVAudioSettingsController.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Styler.h"
#include "Platform/UI/Switch.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/core/OVObjectAdditions.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemSettings.h"
#include "Source/media/OVItemStreamSettings.h"
#include "Source/media/OVMediaInfoStream.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <mutex>

namespace {

constexpr int32_t kAudioStreamType = 2;
// Names the pending call. Scheduling and both cancellations must use the same text, or a
// cancellation finds nothing.
constexpr const char* kDelayedApplyAction = "volumeBoostTouchedUpDelayed:";

}  // namespace

std::string OVAudioSettingsController::streamTitle(const OVMediaInfoStream& stream)
{
    const std::string language = stream.displayLanguage().value_or("Unknown Language");
    const OVValue* channels = stream.property(kOVPropertyChannels);
    const char* layout = nullptr;
    // A missing channel property counts as 0 and gets no layout. English with 6 channels becomes
    // "English (5.1)"; with 4 channels it stays "English".
    switch (channels ? channels->asInt(0) : 0) {
    case 1: layout = "Mono"; break;
    case 2: layout = "Stereo"; break;
    case 6: layout = "5.1"; break;
    case 8: layout = "7.1"; break;
    default: break;
    }
    return layout ? language + " (" + layout + ")" : language;
}

void OVAudioSettingsController::registerInterface()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerPaneInterface("OVAudioSettingsController");
    });
}

// The row argument is the last option row plus one, 3 + 1 = 4, so a row added after
// kPreferredLanguagesRow must change it too.
OVAudioSettingsController::OVAudioSettingsController()
    : OVStreamSettingsPaneController({kAudioStreamType, &streamTitle, "Disable Audio", kPreferredLanguagesRow + 1,
                                      kSurroundSoundInfo, &OVItemStreamSettings::audioStream,
                                      &OVItemStreamSettings::audioStreamName, &OVItemStreamSettings::setAudioStreamName})
{
    registerInterface();
    setTitle("Audio");
}

OVAudioSettingsController::~OVAudioSettingsController() = default;

// --- life cycle ------------------------------------------------------------------------------------------

void OVAudioSettingsController::viewDidLoad()
{
    OVStreamSettingsPaneController::viewDidLoad();
    // Without a table no cells are made, and the cell members stay null.
    if (!tableView_) return;

    // The controller owns the cells and the cells own these handlers; a strong capture would be a
    // cycle that keeps the pane alive.
    std::weak_ptr<OVAudioSettingsController> weakSelf = sharedAs<OVAudioSettingsController>();
    audioSyncCell_ = OVSettingsTableViewCellWithLabel::cellWithTitle<OVSelectableSettingsTableViewCellWithLabel>("Audio Sync");
    audioSyncCell_->setAccessoryType(ui::TableCell::AccessoryType::DisclosureIndicator);

    volumeBoostCell_ = OVSettingsTableViewCellWithSlider::cellWithTitleTouchUp(
        "Volume Boost", [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->volumeBoostTouchedUp(static_cast<ui::Slider&>(control));
        });
    // The touch-down half of the pair: it withdraws a boost still waiting from the previous
    // release.
    volumeBoostCell_->slider()->addAction(
        [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->volumeBoostTouchedDown(static_cast<ui::Slider&>(control));
        },
        ui::Control::TouchDown, "volumeBoostTouchedDown:");

    surroundSoundCell_ = OVSettingsTableViewCellWithSwitch::cellWithTitle(
        "Enable Surround Sound", [weakSelf](ui::Control& control, const ui::Event*) {
            if (auto self = weakSelf.lock()) self->surroundSoundValueChanged(static_cast<ui::Switch&>(control));
        });
    surroundSoundCell_->setAccessoryType(ui::TableCell::AccessoryType::DetailButton);
}

void OVAudioSettingsController::updateUI()
{
    if (!tableViewWrapper_) return;
    // The sync and boost rows need a chosen audio stream of an item that is not local. The
    // surround row is left alone here, as its setting belongs to the device and not to the item.
    const bool hide = (item_ && item_->local()) || !streamSettings_ || !streamSettings_->audioStream();
    tableViewWrapper_->setHidden(hide, ui::IndexPath{1, kAudioSyncRow});
    tableViewWrapper_->setHidden(hide, ui::IndexPath{1, kVolumeBoostRow});
    audioSyncCell_->label()->setText(offsetText(itemSettings_ ? itemSettings_->audioOffset() : 0));
}

void OVAudioSettingsController::requestRestart()
{
    if (auto d = delegate()) d->settingsControllerRequestPlaybackRestart(*this);
}

// --- controls ----------------------------------------------------------------------------------------------

void OVAudioSettingsController::volumeBoostTouchedDown(ui::Slider& slider)
{
    // The call is found by target, action name and slider together. Grabbing the slider again
    // within half a second therefore prevents a restart for a value the user is still changing.
    fnd::cancelPreviousPerforms(this, kDelayedApplyAction, std::shared_ptr<void>(slider.sharedAs<ui::Slider>()));
}

void OVAudioSettingsController::volumeBoostTouchedUp(ui::Slider& slider)
{
    auto kept = slider.sharedAs<ui::Slider>();
    // A release without its touch-down (a lost event) still leaves one apply pending.
    fnd::cancelPreviousPerforms(this, kDelayedApplyAction, std::shared_ptr<void>(kept));
    auto self = sharedAs<OVAudioSettingsController>();
    // Unlike the control handlers, this closure holds the pane and the slider strongly, so a boost
    // released just before the pane closes is still saved.
    fnd::performAfterDelay(self, kDelayedApplyAction, std::shared_ptr<void>(kept), kVolumeBoostDelay,
                           [self, kept] { self->volumeBoostTouchedUpDelayed(*kept); });
}

void OVAudioSettingsController::volumeBoostTouchedUpDelayed(ui::Slider& slider)
{
    if (!itemSettings_) return;
    // The value is read when the delay ends, not when the finger leaves the slider.
    itemSettings_->setAudioGain(slider.value());
    itemSettings_->save();
    requestRestart();
}

void OVAudioSettingsController::surroundSoundValueChanged(ui::Switch& control)
{
    // Written to the global settings, so the switch affects other items too, although only the
    // current playback is restarted.
    auto global = OVGlobalSettings::settings();
    global->setAllowSurroundSound(control.isOn());
    global->save();
    requestRestart();
}

// --- table -------------------------------------------------------------------------------------------------

std::shared_ptr<ui::TableCell> OVAudioSettingsController::optionCell(int64_t row)
{
    // The cells are kept between reloads, so the slider and switch take their values here, just
    // before they are shown. The delay text was already set by updateUI().
    switch (row) {
    case kAudioSyncRow: return audioSyncCell_;
    case kVolumeBoostRow:
        volumeBoostCell_->slider()->setValue(float(itemSettings_ ? itemSettings_->audioGain() : 0));
        return volumeBoostCell_;
    case kSurroundSoundRow:
        surroundSoundCell_->switchView()->setOn(OVGlobalSettings::settings()->allowSurroundSound());
        return surroundSoundCell_;
    // The preferred languages row also ends here; nullptr tells the caller that this class has no
    // cell for it.
    default: return nullptr;
    }
}

std::shared_ptr<ui::TableCell> OVAudioSettingsController::infoCell() const { return surroundSoundCell_; }
